#include "Tovak/terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

using namespace tovak;
TEST(EmulatorSmoke, Feeds) {
    TerminalEmulator e(5, 20);
    e.feed("hi");
    EXPECT_EQ(e.lineText(0), "hi");
}

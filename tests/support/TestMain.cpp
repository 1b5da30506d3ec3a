#include <gtest/gtest.h>

#include <csignal>

namespace tovak::test {
void setUpSandbox();
void tearDownSandbox();
} // namespace tovak::test

int main(int argc, char** argv) {
    // As in every program of ours: a write to a closed pipe is an error value, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    tovak::test::setUpSandbox();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    tovak::test::tearDownSandbox();
    return rc;
}

// The main of the app's test programs: the same sandbox as the core's suites, and a Qt
// application on the offscreen platform. TOVAK_TEST_WIDGETS picks a QApplication (views);
// logic suites get a QCoreApplication, so they cannot use a widget by accident.
#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef TOVAK_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <csignal>
#include <cstdlib>

namespace tovak::test {
void setUpSandbox();
void tearDownSandbox();
} // namespace tovak::test

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    tovak::test::setUpSandbox();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "C.UTF-8", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        TestApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    tovak::test::tearDownSandbox();
    return rc;
}

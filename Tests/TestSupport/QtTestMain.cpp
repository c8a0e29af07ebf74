// The entry point of every test program that needs Qt: one application object for the whole run.
// Offscreen, unless the program is built to show its windows on the X display that
// scripts/xvfb-run-tests.sh starts (METERLARK_TESTS_ON_X11); without that display such a program
// is skipped (status 77), as is a run in which a test skipped and none failed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef METERLARK_TESTS_ON_X11
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: needs an X display (run through scripts/xvfb-run-tests.sh)\n", argv[0]);
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    // An updater made in a test is created but not started: no scheduled checks reach the network.
    setenv("METERLARK_UNDER_TEST", "1", 0);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // A window program runs all its tests as one ctest entry, which would pass over a test that
    // skipped (no AT-SPI bus, no tray host): a run with a skip and no failure ends with the skip
    // status instead. Entries of one test each see the skip in their output as well.
    if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
    return status;
}

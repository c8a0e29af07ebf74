#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace {

// Widgets need one application object for the whole run.
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "QtTests";
        static char* argv[] = {name, nullptr};
        // Kept to the end of the process, like the app's own.
        new QApplication(argc, argv);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

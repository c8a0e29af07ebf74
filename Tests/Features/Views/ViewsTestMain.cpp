#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace {

// Widgets need one application object for the whole run; the texts the tests expect are the
// English ones in UTC.
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        setenv("TZ", "UTC", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ViewsTests";
        static char* argv[] = {name, nullptr};
        // Kept to the end of the process: the hover-tip window lives as long as the process does.
        new QApplication(argc, argv);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

// Under the leak checker: fontconfig keeps a few caches for the life of the process, which Qt's
// font database never frees. They are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

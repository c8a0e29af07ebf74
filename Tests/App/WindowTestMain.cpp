// The entry point of the test programs that drive the real app on an X display: they start and
// watch processes, which needs a Qt core application but no windows of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

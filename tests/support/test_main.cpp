// The main() of every test binary: an isolated home, then the application
// object (offscreen unless a display is set, with the same fonts on every
// machine), then GoogleTest.
#include "support/test_environment.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    tessa::test::isolateHome();
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", TESSALINE_TEST_FONTCONFIG);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Tessa Line");
    QApplication::setApplicationName("Tessa Line Tests");
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "Tessa_Line/launch_at_login.h"
#include "platform/autostart/memory_login_item.h"
#include "platform/autostart/xdg_autostart_login_item.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace tessa::app;
using tessa::platform::MemoryLoginItem;
using tessa::platform::XdgAutostartLoginItem;

namespace {

class LaunchAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override { LaunchAtLogin::setLoginItem(&item); }
    void TearDown() override { LaunchAtLogin::setLoginItem(nullptr); }
    MemoryLoginItem item;
};

TEST_F(LaunchAtLoginTest, TurningOnWhenAlreadyOnNeverUnregisters) {
    item.setEnabled(true);
    LaunchAtLogin::setEnabled(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    EXPECT_EQ(item.unregisterCount(), 0);
    EXPECT_EQ(item.registerCount(), 0);

    LaunchAtLogin::setEnabled(false);
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    LaunchAtLogin::setEnabled(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    EXPECT_EQ(item.registerCount(), 1);
}

TEST_F(LaunchAtLoginTest, FailureIsPrintedAndTheStateIsWhatTheItemReports) {
    item.setFailure(QStringLiteral("Cannot write the autostart entry /x: denied"));
    testing::internal::CaptureStdout();
    LaunchAtLogin::setEnabled(true);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to enable launch at login: Cannot write the autostart entry /x: denied\n");
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    item.setEnabled(true);
    testing::internal::CaptureStdout();
    LaunchAtLogin::setEnabled(false);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to disable launch at login: Cannot write the autostart entry /x: denied\n");
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginTest, ObservableForwardsAndAnnouncesEveryChange) {
    LaunchAtLoginObservable &observable = LaunchAtLogin::Observable::shared();
    EXPECT_EQ(&observable, &LaunchAtLoginObservable::shared());
    QSignalSpy changed(&observable, &LaunchAtLoginObservable::isEnabledChanged);
    observable.setProperty("isEnabled", true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(observable.property("isEnabled").toBool());
    LaunchAtLogin::setEnabled(false);  // not through the observable: still announced
    EXPECT_FALSE(observable.isEnabled());
    EXPECT_EQ(changed.count(), 2);
}

TEST(LaunchAtLoginXdg, DefaultItemIsTheAutostartEntryOfTheRunningBinaryMarkedAsALoginStart) {
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString entry = home.path() + "/autostart/tessa-line.desktop";

    LaunchAtLogin::setEnabled(true);
    EXPECT_TRUE(QFile::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "Exec=" +
        XdgAutostartLoginItem::execValue(QCoreApplication::applicationFilePath(), {"--launched-at-login"}).toUtf8() +
        "\n"));
    file.close();
    LaunchAtLogin::setEnabled(true);  // already on: the entry stays
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    LaunchAtLogin::setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry));

    qputenv("XDG_CONFIG_HOME", previous);
}

// Autostart lists show the entry with the app's icon and a line on what it
// does, and the desktop's own checker finds nothing wrong with it.
TEST(LaunchAtLoginXdg, TheEntryHasTheAppsIconAndCommentAndIsValid) {
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString entry = home.path() + "/autostart/tessa-line.desktop";

    LaunchAtLogin::setEnabled(true);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("\nIcon=" TESSALINE_APP_ID "\n")) << contents.constData();
    EXPECT_TRUE(contents.contains("\nComment=Shorten web addresses from the tray\n")) << contents.constData();

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(10000));
        // Warnings too are printed; none is expected.
        const QByteArray said = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << said.constData();
        EXPECT_EQ(said, "");
    }
    LaunchAtLogin::setEnabled(false);
    qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace

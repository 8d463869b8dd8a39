#include "Tessa_Line/app_delegate.h"

#include "support/sync_wait.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using tessa::app::AppDelegate;
using tessa::app::loggableIncoming;

namespace {

TEST(AppDelegate, TrayIconShowsOurIconAndItsMenuQuits) {
    AppDelegate delegate;
    const QIcon icon = delegate.statusItem()->icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());  // the SVG resource and its renderer are there

    ASSERT_EQ(delegate.statusItem()->contextMenu(), delegate.statusMenu());
    const QList<QAction *> actions = delegate.statusMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first()->text(), "Quit");

    QSignalSpy quit(&delegate, &AppDelegate::quitRequested);
    actions.first()->trigger();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return quit.size() == 1; }));
}

// Collects what is written to stderr while alive.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

TEST(AppDelegate, WithoutATraySaysSoAndKeepsTheIcon) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this display has a tray";
    AppDelegate delegate;
    StderrCapture captured;
    delegate.start();
    EXPECT_TRUE(captured.text().contains("No system tray is available"));
    EXPECT_TRUE(delegate.statusItem()->isVisible());  // shown once a tray appears
}

TEST(AppDelegate, LogsIncomingAddressesWithoutTheirSecrets) {
    const struct {
        const char *message;
        const char *logged;
    } cases[] = {
        {"tessa-line://bitly/?code=s3cret", "tessa-line://bitly/ (query and fragment left out)"},
        {"tessa-line://rebrandly#access_token=s3cret&code=c", "tessa-line://rebrandly (query and fragment left out)"},
        {"tessa-line://me:s3cret@host/path", "tessa-line://host/path"},
        {"tessa-line:///items/42", "tessa-line:///items/42"},
        {"s3cret words", "a message of 12 characters that is not an address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const QString logged = loggableIncoming(QString::fromUtf8(c.message));
        EXPECT_EQ(logged, QString::fromUtf8(c.logged));
        EXPECT_FALSE(logged.contains("s3cret"));
    }
}

}  // namespace

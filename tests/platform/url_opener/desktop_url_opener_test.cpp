// The desktop's opener: the launcher's exit status is the answer, which
// comes later without blocking; a launcher that is missing, fails or
// exits non-zero (xdg-open with no browser set) says that nothing opened
// the address, and one still running after the patience says it did.
#include "platform/url_opener/desktop_url_opener.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using tessa::platform::DesktopUrlOpener;
using tessa::platform::MailDraft;

namespace {

class DesktopOpener : public testing::Test {
protected:
    // A launcher that records its arguments and then runs `body`.
    QString launcher(const QByteArray &body) {
        const QString path = dir.filePath("xdg-open");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.filePath("arguments").toLocal8Bit() + "\"\n" + body +
                   "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QByteArray arguments() {
        QFile file(dir.filePath("arguments"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(DesktopOpener, TheAnswerIsTheLaunchersOutcome) {
    const struct {
        const char *what;
        QByteArray body;
        bool opened;
    } cases[] = {
        {"exits 0", "exit 0", true},
        {"no browser set: exits 3", "echo 'xdg-open: no method available' >&2; exit 3", false},
        {"killed", "kill -9 $$", false},
    };
    const QUrl url("https://tessaline.example/help?token=a%20b");
    for (const auto &c : cases) {
        DesktopUrlOpener opener(launcher(c.body));
        std::optional<bool> answer;
        int answers = 0;
        opener.open(url, [&](bool opened) {
            answer = opened;
            ++answers;
        });
        EXPECT_FALSE(answer) << c.what << ": answered before the launcher ran";
        ASSERT_TRUE(tessa::test::waitUntil([&] { return answer.has_value(); })) << c.what;
        EXPECT_EQ(*answer, c.opened) << c.what;
        EXPECT_EQ(arguments(), "https://tessaline.example/help?token=a%20b\n") << c.what;
        QTest::qWait(50);
        EXPECT_EQ(answers, 1) << c.what;
    }
}

TEST_F(DesktopOpener, AMissingLauncherOpensNothing) {
    for (const QString &missing : {dir.filePath("absent"), QStringLiteral("tessaline-no-such-launcher")}) {
        DesktopUrlOpener opener(missing);
        std::optional<bool> answer;
        opener.open(QUrl("https://tessaline.example/"), [&](bool opened) { answer = opened; });
        EXPECT_FALSE(answer) << "answered within open()";
        ASSERT_TRUE(tessa::test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
    }
}

// xdg-open found on PATH, as the app runs it.
TEST_F(DesktopOpener, TheLauncherOnThePathIsAsked) {
    launcher("exit 4");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + path);
    std::optional<bool> answer;
    {
        DesktopUrlOpener opener;
        opener.open(QUrl("https://tessaline.example/"), [&](bool opened) { answer = opened; });
        tessa::test::waitUntil([&] { return answer.has_value(); });
    }
    qputenv("PATH", path);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

// A launcher that runs the browser in the foreground: opened once the
// patience is over, without waiting for the browser to quit; the browser
// outlives the opener.
TEST_F(DesktopOpener, ALauncherStillRunningHasOpenedTheAddress) {
    DesktopUrlOpener opener(launcher("sleep 30"), 200);
    std::optional<bool> answer;
    QElapsedTimer elapsed;
    elapsed.start();
    opener.open(QUrl("https://tessaline.example/"), [&](bool opened) { answer = opened; });
    ASSERT_TRUE(tessa::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

// Going while a launcher runs: no answer reaches a caller that went too.
TEST_F(DesktopOpener, NoAnswerAfterTheOpenerIsGone) {
    bool answered = false;
    {
        DesktopUrlOpener opener(launcher("sleep 30"));
        opener.open(QUrl("https://tessaline.example/"), [&](bool) { answered = true; });
        QTest::qWait(50);
    }
    QTest::qWait(100);
    EXPECT_FALSE(answered);
}

}  // namespace

namespace {

// Answers `opener` gave for `url`, and whether the launcher ran.
std::optional<bool> answerFor(DesktopUrlOpener &opener, const QUrl &url) {
    std::optional<bool> answer;
    opener.open(url, [&](bool opened) { answer = opened; });
    tessa::test::waitUntil([&] { return answer.has_value(); });
    return answer;
}

}  // namespace

// Stored links and services' answers can hold anything: only web addresses
// reach the launcher, and nothing reaches it as an option. A mailto: address
// is refused too; the one the app writes itself goes as a draft.
TEST_F(DesktopOpener, OnlyWebAddressesAndTheAppsOwnMailReachTheLauncher) {
    const struct {
        QUrl url;
        bool handedOver;
    } cases[] = {
        {QUrl("https://tessaline.example/a?b=c"), true},
        {QUrl("http://tessaline.example/"), true},
        {QUrl("HTTPS://Tessaline.example/"), true},
        {QUrl::fromEncoded("mailto:?body=https%3A%2F%2Fis.gd%2Fx"), false},
        {QUrl::fromEncoded("mailto:someone@example.org?attach=/etc/passwd"), false},
        {QUrl::fromEncoded("MAILTO:someone@example.org"), false},
        {QUrl("file:///usr/share/applications/vim.desktop"), false},
        {QUrl("file:///etc/passwd"), false},
        {QUrl("javascript:alert(1)"), false},
        {QUrl("steam://run/12345"), false},
        {QUrl("--help"), false},
        {QUrl("-x"), false},
        {QUrl("https:///no-host"), false},
        {QUrl(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        QFile::remove(dir.filePath("arguments"));
        DesktopUrlOpener opener(launcher("exit 0"));
        const std::optional<bool> answer = answerFor(opener, c.url);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.handedOver);
        if (c.handedOver) {
            EXPECT_EQ(arguments(), c.url.toEncoded() + "\n");
        } else {
            EXPECT_FALSE(QFile::exists(dir.filePath("arguments")))
                << "the launcher ran with " << arguments().constData();
        }
    }

    // The app's own e-mail: its text, escaped, as the body.
    QFile::remove(dir.filePath("arguments"));
    DesktopUrlOpener opener(launcher("exit 0"));
    std::optional<bool> answer;
    opener.compose(MailDraft("https://is.gd/x?a=1&b=+2"), [&](bool opened) { answer = opened; });
    tessa::test::waitUntil([&] { return answer.has_value(); });
    EXPECT_EQ(answer, std::optional(true));
    EXPECT_EQ(arguments(), "mailto:?body=https%3A%2F%2Fis.gd%2Fx%3Fa%3D1%26b%3D%2B2\n");
}

// Without xdg-open, the browser $BROWSER names opens the address, run
// directly with the address as one argument: no shell sees it.
TEST_F(DesktopOpener, WithoutTheLauncherTheBrowserInBROWSERIsRun) {
    launcher("exit 0");
    // Records its arguments, one a line; its path has spaces, so quoted.
    const QString browser = '"' + dir.filePath("xdg-open") + '"';
    const QString address = "https://tessaline.example/a?q=$(touch%20x);b='c'&d=\"e\"";
    const QUrl url = QUrl::fromEncoded(address.toUtf8());
    const struct {
        const char *what;
        QString value;
        QByteArray arguments;
    } cases[] = {
        {"one program", browser, url.toEncoded() + "\n"},
        {"the first installed of several", "tessaline-no-such-browser:" + browser + " --new-tab",
         "--new-tab\n" + url.toEncoded() + "\n"},
        {"the address in place of %s", browser + " --url=%s --private", "--url=" + url.toEncoded() + "\n--private\n"},
    };
    const QByteArray before = qgetenv("BROWSER");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.filePath("arguments"));
        qputenv("BROWSER", c.value.toLocal8Bit());
        DesktopUrlOpener opener(dir.filePath("absent-xdg-open"));
        const std::optional<bool> answer = answerFor(opener, url);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(*answer);
        EXPECT_EQ(arguments(), c.arguments);
    }
    qputenv("BROWSER", "tessaline-no-such-browser");
    DesktopUrlOpener opener(dir.filePath("absent-xdg-open"));
    EXPECT_EQ(answerFor(opener, url), std::optional(false)) << "no browser installed";
    QFile::remove(dir.filePath("arguments"));
    qputenv("BROWSER", browser.toLocal8Bit());
    EXPECT_EQ(answerFor(opener, QUrl("file:///etc/passwd")), std::optional(false));
    EXPECT_FALSE(QFile::exists(dir.filePath("arguments"))) << "the browser was handed a file";
    if (before.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", before);
}

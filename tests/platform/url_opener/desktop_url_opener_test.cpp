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

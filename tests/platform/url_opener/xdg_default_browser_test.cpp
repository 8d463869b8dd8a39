// The desktop's default browser: xdg-settings first, then the mimeapps.list
// files; the entry's name in the user's language; asked once, answering later
// without blocking, also when xdg-settings hangs.
#include "platform/url_opener/xdg_default_browser.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using tessa::platform::XdgDefaultBrowser;

namespace {

// A throwaway XDG tree: user config and data from the test home's own
// folders, system config and data dirs below a temporary folder, and files
// given by path relative to it ("home-config/", "home-data/", "sys-config/",
// "sys-data/").
class DesktopDefaultBrowser : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char *name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            saved_[name] = qgetenv(name);
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("XDG_CONFIG_HOME", path("home-config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("home-data").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", path("sys-config").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", path("sys-data").toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
        ASSERT_TRUE(path("home-config").startsWith(QDir::tempPath()));
    }
    void TearDown() override {
        QLocale::setDefault(savedLocale_);
        for (const auto &[name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }

    QString path(const QString &relative) const { return root_.filePath(relative); }

    void write(const QString &relative, const QByteArray &content) {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

    void writeBrowser(const QString &dataDir, const QString &relative, const QByteArray &name) {
        write(dataDir + "/applications/" + relative,
              "[Desktop Entry]\nType=Application\nName[de]=Anderer Name\nName=" + name +
                  "\nExec=browser %u\n\n[Desktop Action new-window]\nName=New Window\n");
    }

    QString script(const QString &name, const QByteArray &body) {
        write(name, "#!/bin/sh\n" + body);
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path(name);
    }

    // The answer of a new look-up: none at first, then the one it found.
    static std::optional<QString> lookUp(const QString &program, int timeoutMs = XdgDefaultBrowser::defaultTimeoutMs) {
        XdgDefaultBrowser browser(program, timeoutMs);
        QSignalSpy answered(&browser, &XdgDefaultBrowser::answered);
        EXPECT_EQ(browser.name(), std::nullopt);
        EXPECT_TRUE(tessa::test::waitUntil([&] { return answered.size() == 1; }));
        return browser.name();
    }
    // No xdg-settings: the mimeapps.list files decide.
    std::optional<QString> lookUp() const { return lookUp(path("no-such-program")); }

private:
    QTemporaryDir root_{QDir::tempPath() + "/tessa-xdg-XXXXXX"};
    std::map<std::string, QByteArray> saved_;
    QLocale savedLocale_;
};

}  // namespace

TEST_F(DesktopDefaultBrowser, FirstInstalledHandlerOfTheUserFileWins) {
    writeBrowser("sys-data", "browser-one.desktop", "Browser One");
    writeBrowser("sys-data", "browser-two.desktop", "Browser Two");
    write("home-config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/https=browser-two.desktop;\n"
          "[Default Applications]\ntext/html=browser-two.desktop\n"
          "x-scheme-handler/https=missing.desktop;browser-one.desktop;browser-two.desktop;\n");
    write("sys-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=browser-two.desktop\n");
    EXPECT_EQ(lookUp(), "Browser One");
}

TEST_F(DesktopDefaultBrowser, FallsBackAlongTheSearchOrder) {
    writeBrowser("home-data", "user-browser.desktop", "User Browser");
    writeBrowser("sys-data", "vendor-web.desktop", "Vendor Web");        // a plain file name
    writeBrowser("sys-data", "kde/konq.desktop", "Sub-folder Browser");  // "kde-konq.desktop"

    EXPECT_EQ(lookUp(), std::nullopt);  // no mimeapps.list anywhere

    write("sys-data/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=kde-konq.desktop\n");
    EXPECT_EQ(lookUp(), "Sub-folder Browser");

    write("sys-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=vendor-web.desktop\n");
    EXPECT_EQ(lookUp(), "Vendor Web");

    // Only uninstalled handlers in the user's file: the next file decides.
    write("home-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=gone.desktop\n");
    EXPECT_EQ(lookUp(), "Vendor Web");

    write("home-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=user-browser.desktop\n");
    EXPECT_EQ(lookUp(), "User Browser");

    // The desktop's own file comes before the generic one.
    write("home-config/testdesk-mimeapps.list", "[Default Applications]\nx-scheme-handler/https=kde-konq.desktop\n");
    qputenv("XDG_CURRENT_DESKTOP", "Other:TestDesk");
    EXPECT_EQ(lookUp(), "Sub-folder Browser");
}

TEST_F(DesktopDefaultBrowser, AsksXdgSettingsFirst) {
    writeBrowser("sys-data", "scripted.desktop", "Scripted Browser");
    writeBrowser("sys-data", "listed.desktop", "Listed Browser");
    write("home-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=listed.desktop\n");
    const QString answering = script("xdg-settings",
                                     "[ \"$1 $2\" = \"get default-web-browser\" ] || exit 3\n"
                                     "echo scripted.desktop\n");
    EXPECT_EQ(lookUp(answering), "Scripted Browser");

    const QString failing = script("failing-xdg-settings", "echo 'xdg-settings: unknown desktop' >&2\nexit 1\n");
    EXPECT_EQ(lookUp(failing), "Listed Browser");

    const QString unknownEntry = script("unknown-xdg-settings", "echo nowhere.desktop\n");
    EXPECT_EQ(lookUp(unknownEntry), "Listed Browser");

    // One that does not answer in time is left behind.
    const QString hanging = script("hanging-xdg-settings", "exec sleep 30\n");
    EXPECT_EQ(lookUp(hanging, 50), "Listed Browser");
}

TEST_F(DesktopDefaultBrowser, NamesTheBrowserInTheUsersLanguage) {
    write("sys-data/applications/web.desktop",
          "[Desktop Entry]\nName=Web\nName[de]=Netz\nName[pt_BR]=Rede\nName[pt]=Teia\n"
          "[Desktop Action new]\nName[fr]=Nouvelle\n");
    write("home-config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=web.desktop\n");
    struct Case {
        QLocale locale;
        const char *name;
    };
    for (const Case &c : {Case{QLocale(QLocale::German, QLocale::Austria), "Netz"},
                          Case{QLocale(QLocale::Portuguese, QLocale::Brazil), "Rede"},
                          Case{QLocale(QLocale::Portuguese, QLocale::Portugal), "Teia"},
                          Case{QLocale(QLocale::French, QLocale::France), "Web"}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        EXPECT_EQ(lookUp(), c.name);
    }
}

TEST_F(DesktopDefaultBrowser, LooksUpOnceAndOnlyWhenAsked) {
    writeBrowser("sys-data", "scripted.desktop", "Scripted Browser");
    const QString counting = script("xdg-settings", "echo run >> \"$(dirname \"$0\")/runs\"\necho scripted.desktop\n");
    XdgDefaultBrowser browser(counting);
    QSignalSpy answered(&browser, &XdgDefaultBrowser::answered);
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(path("runs"))) << "looked up before anyone asked";

    EXPECT_EQ(browser.name(), std::nullopt);
    EXPECT_EQ(browser.name(), std::nullopt);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return answered.size() == 1; }));
    EXPECT_EQ(browser.name(), "Scripted Browser");
    QFile runs(path("runs"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), "run\n");
    EXPECT_EQ(answered.size(), 1);
}

#include "platform/autostart/xdg_autostart_login_item.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using tessa::platform::LoginItemError;
using tessa::platform::XdgAutostartLoginItem;

namespace {

// Each test gets its own config home, so entries never leak between tests.
class XdgAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous); }

    QByteArray read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir home;
    QByteArray previous;
};

TEST_F(XdgAutostart, RegisterWritesEntryUnderConfigHomeAndUnregisterRemovesIt) {
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/opt/tessa/bin/tessaline");
    EXPECT_EQ(item.entryPath(), home.path() + "/autostart/tessa-line.desktop");
    EXPECT_FALSE(item.isEnabled());

    item.registerItem();
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(read(item.entryPath()),
              "[Desktop Entry]\nType=Application\nName=Tessa Line\nExec=\"/opt/tessa/bin/tessaline\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");

    item.unregisterItem();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    item.unregisterItem();  // absent: nothing to do
}

TEST_F(XdgAutostart, ExecQuotesAndEscapesThePath) {
    struct Case {
        QString path;
        QString exec;
    } cases[] = {
        {"/usr/bin/tessaline", R"("/usr/bin/tessaline")"},
        {"/home/me/My Apps/tessaline", R"("/home/me/My Apps/tessaline")"},
        // quoting-level backslash before $ " ` \, then the string level doubles every backslash
        {R"(/tmp/a$b"c`d\e)", R"("/tmp/a\\$b\\"c\\`d\\\\e")"},
        {"/tmp/100%/app", R"("/tmp/100%%/app")"},
    };
    for (const Case &c : cases) EXPECT_EQ(XdgAutostartLoginItem::execValue(c.path), c.exec) << c.path.toStdString();
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/usr/bin/tessaline", {"--launched-at-login", "a b"}),
              R"("/usr/bin/tessaline" "--launched-at-login" "a b")");
}

TEST_F(XdgAutostart, TheEntryPassesItsArgumentsAndAnOlderEntryWithoutThemIsRewritten) {
    XdgAutostartLoginItem older("tessa-line", "Tessa Line", "/usr/bin/tessaline");
    older.registerItem();
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/usr/bin/tessaline", {"--launched-at-login"});
    EXPECT_TRUE(item.isEnabled());
    item.registerItem();
    EXPECT_TRUE(read(item.entryPath()).contains("Exec=\"/usr/bin/tessaline\" \"--launched-at-login\"\n"));
}

TEST_F(XdgAutostart, EntrySwitchedOffBySessionSettingsReadsAsDisabledAndRegisterRepairsIt) {
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/usr/bin/tessaline");
    for (const QByteArray &off : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        write(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=/old/path\n" + off + "\n");
        EXPECT_FALSE(item.isEnabled()) << off.constData();
        item.registerItem();
        EXPECT_TRUE(item.isEnabled());
        EXPECT_EQ(read(item.entryPath()), item.entryContents());
    }
    // A key of another group does not count.
    write(item.entryPath(), "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n");
    EXPECT_TRUE(item.isEnabled());
}

TEST_F(XdgAutostart, RegisteringAgainKeepsTheIdenticalEntryUntouched) {
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/usr/bin/tessaline");
    item.registerItem();
    const QDateTime written = QFileInfo(item.entryPath()).lastModified();
    QFile::setPermissions(item.entryPath(), QFile::ReadOwner);  // a rewrite would replace the file
    item.registerItem();
    EXPECT_EQ(QFileInfo(item.entryPath()).lastModified(), written);
    EXPECT_EQ(QFileInfo(item.entryPath()).permissions() & QFile::WriteOwner, 0);
}

TEST_F(XdgAutostart, TheEntryIsWritableByTheUserAloneWhateverTheUmask) {
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/usr/bin/tessaline");
    const mode_t before = ::umask(0);
    const auto mode = [&](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    const QString folder = QFileInfo(item.entryPath()).absolutePath();
    QDir(folder).removeRecursively();
    item.registerItem();
    EXPECT_EQ(mode(item.entryPath()), 0644u);
    EXPECT_EQ(mode(folder), 0755u) << "the autostart folder it made";
    // An entry an older version left open to others is mended.
    ::chmod(QFile::encodeName(item.entryPath()).constData(), 0666);
    item.registerItem();
    EXPECT_EQ(mode(item.entryPath()), 0644u);
    ::umask(before);
}

TEST_F(XdgAutostart, UnwritableFolderIsAClearErrorAndKeepsTheState) {
    XdgAutostartLoginItem item("tessa-line", "Tessa Line", "/usr/bin/tessaline");
    // A file where the folder should be (permissions would not stop root).
    write(home.path() + "/autostart", "not a folder");
    try {
        item.registerItem();
        FAIL() << "expected LoginItemError";
    } catch (const LoginItemError &error) {
        EXPECT_TRUE(error.message().contains(home.path() + "/autostart")) << error.what();
    }
    EXPECT_FALSE(item.isEnabled());

    // An entry that cannot be removed stays enabled.
    QFile::remove(home.path() + "/autostart");
    QDir().mkpath(item.entryPath() + "/blocker");
    EXPECT_THROW(item.unregisterItem(), LoginItemError);
    EXPECT_TRUE(QFileInfo::exists(item.entryPath()));
}

}  // namespace

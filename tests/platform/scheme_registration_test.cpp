#include "platform/url_events/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessa::platform;

namespace {

QString configPath(const QString &name) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + name;
}
QString applicationsPath(const QString &name) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications/" + name;
}
QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

SchemeRegistration registrationOf(const QString &desktopFileName, const QString &executable, const QString &icon = {}) {
    SchemeRegistration r;
    r.desktopFileName = desktopFileName;
    r.appName = "Tessa Line";
    r.executable = executable;
    r.scheme = "tessa-line";
    r.icon = icon;
    return r;
}

const SchemeRegistration registration = registrationOf("tessaline.desktop", "/opt/Tessa Line/tessaline");

}  // namespace

TEST(SchemeRegistration, WritesEntryAndDefault) {
    QFile::remove(configPath("mimeapps.list"));
    ASSERT_EQ(registerScheme(registration), QString());
    const QByteArray entry = read(applicationsPath("tessaline.desktop"));
    EXPECT_TRUE(entry.contains("Exec=\"/opt/Tessa Line/tessaline\" %u\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/tessa-line;\n"));
    EXPECT_EQ(read(configPath("mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/tessa-line=tessaline.desktop\n");
}

TEST(SchemeRegistration, KeepsTheUsersFileAndChoice) {
    struct Case {
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        // The user chose another handler: left alone.
        {"[Default Applications]\nx-scheme-handler/tessa-line=other.desktop\n",
         "[Default Applications]\nx-scheme-handler/tessa-line=other.desktop\n"},
        // Added at the end of the right group; other groups untouched.
        {"[Added Associations]\ntext/html=a.desktop;\n\n[Default Applications]\ntext/html=b.desktop\n\n[Removed Associations]\nx=y\n",
         "[Added Associations]\ntext/html=a.desktop;\n\n[Default Applications]\ntext/html=b.desktop\n"
         "x-scheme-handler/tessa-line=tessaline.desktop\n\n[Removed Associations]\nx=y\n"},
        // No such group yet.
        {"[Added Associations]\ntext/html=a.desktop;\n",
         "[Added Associations]\ntext/html=a.desktop;\n\n[Default Applications]\nx-scheme-handler/tessa-line=tessaline.desktop\n"},
    };
    for (const Case &c : cases) {
        write(configPath("mimeapps.list"), c.before);
        ASSERT_EQ(registerScheme(registration), QString());
        EXPECT_EQ(read(configPath("mimeapps.list")), c.after) << c.before.constData();
    }
}

TEST(SchemeRegistration, QuotesExecArguments) {
    EXPECT_EQ(quoteDesktopExec("/usr/bin/tessaline"), "/usr/bin/tessaline");
    EXPECT_EQ(quoteDesktopExec("/a b/t"), "\"/a b/t\"");
    EXPECT_EQ(quoteDesktopExec("/a$b/100%"), "\"/a\\\\$b/100%%\"");
}

TEST(SchemeRegistration, ReportsAnUnwritableFolder) {
    // A regular file where the applications folder should be.
    const QString applications = QFileInfo(applicationsPath("x")).absolutePath();
    QDir(applications).removeRecursively();
    write(applications, "not a folder");
    EXPECT_NE(registerScheme(registration), QString());
    QFile::remove(applications);
}

namespace {

QString dataPath(const QString &name) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/' + name;
}

// The app's own id, activatable over the bus; `system` stands for the
// folders an installed copy goes to.
struct Activatable {
    QTemporaryDir system;
    SchemeRegistration registration =
        registrationOf("example.tessaline.Test.desktop", "/opt/Tessa Line/tessa'line", "example.tessaline.Test");
    Activatable() {
        registration.dbusActivatable = true;
        registration.actions = {{"quick-short", "Shorten the clipboard"}, {"open-pop-up", "Open the pop-up"}};
        registration.dataDirs = {dataPath(""), system.path()};
        QFile::remove(dataPath("applications/example.tessaline.Test.desktop"));
        QFile::remove(dataPath("dbus-1/services/example.tessaline.Test.service"));
        QFile::remove(configPath("mimeapps.list"));
    }
};

}  // namespace

TEST(SchemeRegistration, AnActivatableEntryComesWithItsServiceFile) {
    Activatable a;
    ASSERT_EQ(registerScheme(a.registration), QString());
    const QByteArray entry = read(dataPath("applications/example.tessaline.Test.desktop"));
    EXPECT_TRUE(entry.contains("\nDBusActivatable=true\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nIcon=example.tessaline.Test\n"));
    // Its actions go over the bus too.
    EXPECT_TRUE(entry.contains("\nActions=quick-short;open-pop-up;\n"));
    EXPECT_TRUE(
        entry.contains("\n[Desktop Action quick-short]\nName=Shorten the clipboard\n"
                       "Exec=gapplication action example.tessaline.Test quick-short\n"));
    EXPECT_TRUE(
        entry.contains("\n[Desktop Action open-pop-up]\nName=Open the pop-up\n"
                       "Exec=gapplication action example.tessaline.Test open-pop-up\n"));
    const QByteArray service = read(dataPath("dbus-1/services/example.tessaline.Test.service"));
    EXPECT_TRUE(
        service.contains("[D-BUS Service]\nName=example.tessaline.Test\nExec='/opt/Tessa Line/tessa'\\''line'\n"))
        << service.constData();
}

TEST(SchemeRegistration, LaunchFilesAreWritableByTheUserAloneWhateverTheUmask) {
    Activatable a;
    const mode_t before = ::umask(0);
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    const QStringList files{dataPath("applications/example.tessaline.Test.desktop"),
                            dataPath("dbus-1/services/example.tessaline.Test.service"), configPath("mimeapps.list")};
    EXPECT_EQ(registerScheme(a.registration), QString());
    for (const QString &file : files) EXPECT_EQ(mode(file), 0644u) << file.toStdString();
    // Files an older version left open to others, their contents as they
    // should be.
    for (const QString &file : files.mid(0, 2)) ::chmod(QFile::encodeName(file).constData(), 0666);
    EXPECT_EQ(registerScheme(a.registration), QString());
    for (const QString &file : files.mid(0, 2)) EXPECT_EQ(mode(file), 0644u) << file.toStdString();
    ::umask(before);
}

// The folders the launch files go in are made as the files are: writable by
// the user alone, whatever the umask; a folder the user already has keeps
// the mode they gave it.
TEST(SchemeRegistration, FoldersItMakesAreWritableByTheUserAloneWhateverTheUmask) {
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    const QStringList made{"applications", "dbus-1", "dbus-1/services"};
    for (const bool applicationsExist : {false, true}) {
        SCOPED_TRACE(applicationsExist ? "the user's applications folder" : "no folders yet");
        Activatable a;
        QDir(dataPath("applications")).removeRecursively();
        QDir(dataPath("dbus-1")).removeRecursively();
        if (applicationsExist) {
            ASSERT_TRUE(QDir().mkpath(dataPath("applications")));
            ::chmod(QFile::encodeName(dataPath("applications")).constData(), 0775);
        }
        const mode_t before = ::umask(0);
        EXPECT_EQ(registerScheme(a.registration), QString());
        ::umask(before);
        for (const QString &folder : made)
            EXPECT_EQ(mode(dataPath(folder)), applicationsExist && folder == "applications" ? 0775u : 0755u)
                << folder.toStdString();
    }
}

TEST(SchemeRegistration, AnInstalledEntryIsLeftToHandleTheScheme) {
    const QByteArray installed =
        "[Desktop Entry]\nType=Application\nName=Tessa Line\nExec=/usr/bin/tessaline %u\n"
        "MimeType=x-scheme-handler/tessa-line;\nDBusActivatable=true\n";
    const QByteArray otherTypes = "[Desktop Entry]\nType=Application\nName=X\nExec=x\nMimeType=text/plain;\n";
    struct Case {
        const char *what;
        bool inUserFolder;  // installed with the prefix ~/.local
        QByteArray text;
        bool written;
    };
    const Case cases[] = {
        {"installed system-wide", false, installed, false},
        {"installed in the home", true, installed, false},
        {"an entry of that name for other types", false, otherTypes, true},
    };
    for (const Case &c : cases) {
        Activatable a;
        ASSERT_EQ(registerScheme(a.registration), QString());  // an earlier run's entry
        const QString installedPath =
            (c.inUserFolder ? dataPath("") : a.system.path()) + "/applications/example.tessaline.Test.desktop";
        write(installedPath, c.text);
        ASSERT_EQ(registerScheme(a.registration), QString()) << c.what;
        const QByteArray user = read(dataPath("applications/example.tessaline.Test.desktop"));
        const bool serviceWritten = QFile::exists(dataPath("dbus-1/services/example.tessaline.Test.service"));
        if (c.written) {
            EXPECT_TRUE(user.contains("X-TessaLine-Generated=true")) << c.what;
            EXPECT_TRUE(serviceWritten) << c.what;
        } else {
            // Never overwritten, and an earlier run's entry no longer hides it.
            EXPECT_EQ(user, c.inUserFolder ? installed : QByteArray()) << c.what;
            EXPECT_FALSE(serviceWritten) << c.what;
        }
        EXPECT_TRUE(
            read(configPath("mimeapps.list")).contains("x-scheme-handler/tessa-line=example.tessaline.Test.desktop"))
            << c.what;
        QFile::remove(installedPath);
    }
}

TEST(SchemeRegistration, TheFormerEntryGivesWayWithItsDefault) {
    Activatable a;
    a.registration.formerDesktopFileNames = {"tessaline.desktop"};
    write(applicationsPath("tessaline.desktop"), "[Desktop Entry]\nMimeType=x-scheme-handler/tessa-line;\n");
    write(configPath("mimeapps.list"), "[Default Applications]\nx-scheme-handler/tessa-line=tessaline.desktop\n");
    ASSERT_EQ(registerScheme(a.registration), QString());
    EXPECT_FALSE(QFile::exists(applicationsPath("tessaline.desktop")));
    EXPECT_EQ(read(configPath("mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/tessa-line=example.tessaline.Test.desktop\n");
}

TEST(SchemeRegistration, TheWrittenEntryPassesDesktopFileValidate) {
    Activatable a;
    for (const bool activatable : {false, true}) {
        a.registration.dbusActivatable = activatable;
        QTemporaryDir dir;
        const QString path = dir.filePath("example.tessaline.Test.desktop");
        write(path, schemeHandlerEntry(a.registration));
        QProcess validate;
        validate.start("desktop-file-validate", {path});
        ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate (scripts/setup installs it) did not run";
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
        EXPECT_EQ(validate.readAllStandardOutput(), QByteArray()) << "warnings";
    }
}

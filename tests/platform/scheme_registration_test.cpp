#include "platform/url_events/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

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

const SchemeRegistration registration{"tessaline.desktop", "Tessa Line", "/opt/Tessa Line/tessaline", "tessa-line", {}};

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

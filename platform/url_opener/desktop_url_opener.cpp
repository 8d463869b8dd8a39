#include "platform/url_opener/desktop_url_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace tessa::platform {
namespace {

const QString kHandlerType = QStringLiteral("x-scheme-handler/https");

// The values of `key` in `group` of a desktop-entry style file; empty when absent.
QString iniValue(const QString &path, const QString &group, const QString &key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return {};
}

// Desktop ids map to paths below applications/, a dash possibly standing for
// a sub-folder ("vendor-app.desktop" may be "vendor/app.desktop").
QString findDesktopEntry(const QString &desktopId) {
    if (desktopId.isEmpty() || desktopId.contains(u'/') || !desktopId.endsWith(QLatin1String(".desktop"))) return {};
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs) {
        QString relative = desktopId;
        for (;;) {
            const QString path = dir + QStringLiteral("/applications/") + relative;
            if (QFileInfo(path).isFile()) return path;
            const qsizetype dash = relative.indexOf(u'-');
            if (dash < 0) break;
            relative[dash] = u'/';
        }
    }
    return {};
}

std::optional<QString> nameOf(const QString &desktopId) {
    const QString path = findDesktopEntry(desktopId);
    if (path.isEmpty()) return std::nullopt;
    const QString name = iniValue(path, QStringLiteral("Desktop Entry"), QStringLiteral("Name"));
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> fromXdgSettings(const QString &program) {
    const QString executable = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) return std::nullopt;
    QProcess process;
    process.start(executable, {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return nameOf(QString::fromUtf8(process.readAllStandardOutput()).trimmed());
}

// The mimeapps.list files in the order the freedesktop association rules
// give: desktop-specific before generic, config before data, user before
// system.
QStringList mimeAppsFiles() {
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower() + QStringLiteral("-mimeapps.list");
    desktops << QStringLiteral("mimeapps.list");
    QStringList files;
    auto addAll = [&](const QStringList &dirs, const QString &sub) {
        for (const QString &dir : dirs)
            for (const QString &name : desktops) files << dir + sub + name;
    };
    addAll(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation), QStringLiteral("/"));
    addAll(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation), QStringLiteral("/applications/"));
    return files;
}

std::optional<QString> fromMimeApps() {
    for (const QString &file : mimeAppsFiles()) {
        const QString value = iniValue(file, QStringLiteral("Default Applications"), kHandlerType);
        // The first installed one wins; none installed: the next file decides.
        for (const QString &id : value.split(u';', Qt::SkipEmptyParts))
            if (auto name = nameOf(id.trimmed())) return name;
    }
    return std::nullopt;
}

}  // namespace

DesktopUrlOpener::DesktopUrlOpener(QString xdgSettings) : xdgSettings_(std::move(xdgSettings)) {}

bool DesktopUrlOpener::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

std::optional<QString> DesktopUrlOpener::defaultBrowserName() const {
    if (auto name = fromXdgSettings(xdgSettings_)) return name;
    return fromMimeApps();
}

}  // namespace tessa::platform

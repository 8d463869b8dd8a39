#include "platform/url_events/scheme_registration.h"

#include "platform/storage/launch_file_permissions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace tessa::platform {
namespace {

QString writeAtomically(const QString &path, const QByteArray &bytes) {
    // Nobody else may put a file of theirs in its place either.
    if (!makeLaunchFileFolder(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot create the folder of %1.").arg(path);
    QSaveFile file(path);
    // The desktop reads these files to run a program: nobody else may change
    // them, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(launchFilePermissions(path)) ||
        file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

// Adds "key=value" to the [Default Applications] group of a mimeapps.list
// text unless the key is there already with a value not in `replaceable`;
// every other line stays as it was.
std::optional<QByteArray> withDefault(const QByteArray &text, const QByteArray &key, const QByteArray &value,
                                      const QList<QByteArray> &replaceable) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const QByteArray header = "[Default Applications]";
    qsizetype group = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            if (group >= 0 && insertAt < 0) insertAt = i;
            if (line == header) group = i;
            continue;
        }
        if (group >= 0 && insertAt < 0 && line.startsWith(key + '=')) {
            if (!replaceable.contains(line.mid(key.size() + 1).trimmed())) return std::nullopt;
            lines[i] = key + '=' + value;
            return lines.join('\n') + '\n';
        }
    }
    const QByteArray entry = key + '=' + value;
    if (group < 0) {
        if (!lines.isEmpty()) lines << QByteArray();
        lines << header << entry;
    } else {
        if (insertAt < 0) insertAt = lines.size();
        // Keep a blank line between groups where there was one.
        while (insertAt > group + 1 && lines[insertAt - 1].trimmed().isEmpty()) --insertAt;
        lines.insert(insertAt, entry);
    }
    return lines.join('\n') + '\n';
}

// Marks what registerScheme wrote, so that it never takes an installed file
// for its own.
const QByteArray generatedMark = "X-TessaLine-Generated=true";

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds `bytes` and no one else may change it (an older version wrote its
// files with the umask's mode).
bool isCurrent(const QString &path, const QByteArray &bytes) {
    return readFile(path) == bytes && QFileInfo(path).permissions() == launchFilePermissions(path);
}

QString userPath(const QString &sub) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + sub;
}

QString entryPathIn(const QString &dataDir, const SchemeRegistration &r) {
    return dataDir + QStringLiteral("/applications/") + r.desktopFileName;
}

// The desktop file id without ".desktop": the bus name of an activatable app.
QString busName(const SchemeRegistration &r) {
    QString id = r.desktopFileName;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    return id;
}

QString serviceFilePath(const SchemeRegistration &r) {
    return userPath(QStringLiteral("dbus-1/services/") + busName(r) + QStringLiteral(".service"));
}

bool declaresMimeType(const QByteArray &entry, const QByteArray &mimeType) {
    for (const QByteArray &line : entry.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("MimeType=") && trimmed.mid(9).split(';').contains(mimeType)) return true;
    }
    return false;
}

// The program as the Exec key of a D-Bus service file reads it (shell-like
// quoting).
QByteArray quoteServiceExec(const QString &path) {
    QByteArray bytes = path.toUtf8();
    static const QByteArray plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@";
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return plain.contains(c); })) return bytes;
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

// Removes `path` when registerScheme wrote it.
void removeGenerated(const QString &path) {
    if (readFile(path).contains(generatedMark)) QFile::remove(path);
}

}  // namespace

QByteArray schemeHandlerEntry(const SchemeRegistration &r) {
    QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + r.appName.toUtf8() +
                       "\nExec=" + quoteDesktopExec(r.executable).toUtf8() + " %u\n";
    if (!r.icon.isEmpty()) entry += "Icon=" + r.icon.toUtf8() + "\n";
    entry += "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + r.scheme.toUtf8() + ";\n";
    if (r.dbusActivatable) entry += "DBusActivatable=true\n";
    const bool withActions = r.dbusActivatable && !r.actions.isEmpty();
    if (withActions) {
        entry += "Actions=";
        for (const auto &action : r.actions) entry += action.name.toUtf8() + ';';
        entry += '\n';
    }
    entry += generatedMark + '\n';
    if (withActions)
        for (const auto &action : r.actions)
            entry += "\n[Desktop Action " + action.name.toUtf8() + "]\nName=" + action.title.toUtf8() +
                     "\nExec=gapplication action " + busName(r).toUtf8() + ' ' + action.name.toUtf8() + '\n';
    return entry;
}

bool hasInstalledSchemeHandler(const SchemeRegistration &r) {
    const QStringList dirs =
        r.dataDirs.isEmpty() ? QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation) : r.dataDirs;
    const QByteArray mimeType = "x-scheme-handler/" + r.scheme.toUtf8();
    for (const QString &dir : dirs) {
        const QByteArray entry = readFile(entryPathIn(dir, r));
        if (!entry.contains(generatedMark) && declaresMimeType(entry, mimeType)) return true;
    }
    return false;
}

QString quoteDesktopExec(const QString &argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) needsQuotes = needsQuotes || reserved.contains(c);
    QString escaped = argument;
    // Inside quotes, ", `, $ and \ take a backslash; the entry format then
    // doubles every backslash once more, and "%" becomes "%%".
    if (needsQuotes) {
        QString inner;
        for (const QChar c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
            inner += c;
        }
        escaped = '"' + inner + '"';
    }
    escaped.replace('\\', QStringLiteral("\\\\"));
    escaped.replace('%', QStringLiteral("%%"));
    return escaped;
}

QString registerScheme(const SchemeRegistration &r) {
    const QString mimeType = QStringLiteral("x-scheme-handler/") + r.scheme;
    for (const QString &former : r.formerDesktopFileNames) {
        const QString path = userPath(QStringLiteral("applications/") + former);
        if (declaresMimeType(readFile(path), mimeType.toUtf8())) QFile::remove(path);
    }

    const QString entryPath = userPath(QStringLiteral("applications/") + r.desktopFileName);
    if (hasInstalledSchemeHandler(r)) {
        // Ours would hide the installed entry (and its service file).
        removeGenerated(entryPath);
        removeGenerated(serviceFilePath(r));
    } else {
        const QByteArray entry = schemeHandlerEntry(r);
        if (!isCurrent(entryPath, entry))
            if (QString error = writeAtomically(entryPath, entry); !error.isEmpty()) return error;
        if (r.dbusActivatable) {
            const QByteArray service = "# " + generatedMark + "\n[D-BUS Service]\nName=" + busName(r).toUtf8() +
                                       "\nExec=" + quoteServiceExec(r.executable) + '\n';
            if (!isCurrent(serviceFilePath(r), service))
                if (QString error = writeAtomically(serviceFilePath(r), service); !error.isEmpty()) return error;
        }
    }

    const QString listPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QByteArray list;
    QFile listFile(listPath);
    if (listFile.exists()) {
        if (!listFile.open(QIODevice::ReadOnly)) return QStringLiteral("Cannot read %1").arg(listPath);
        list = listFile.readAll();
        listFile.close();
    }
    QList<QByteArray> replaceable;
    for (const QString &former : r.formerDesktopFileNames) replaceable << former.toUtf8();
    const auto updated = withDefault(list, mimeType.toUtf8(), r.desktopFileName.toUtf8(), replaceable);
    if (!updated) return QString();
    return writeAtomically(listPath, *updated);
}

}  // namespace tessa::platform

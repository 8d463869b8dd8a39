#include "platform/url_events/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace tessa::platform {
namespace {

QString writeAtomically(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

// Adds "key=value" to the [Default Applications] group of a mimeapps.list
// text unless the key is there already; every other line stays as it was.
std::optional<QByteArray> withDefault(const QByteArray &text, const QByteArray &key, const QByteArray &value) {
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
        if (group >= 0 && insertAt < 0 && line.startsWith(key + '=')) return std::nullopt;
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

}  // namespace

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
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + r.appName.toUtf8() +
                       "\nExec=" + quoteDesktopExec(r.executable).toUtf8() + " %u\n";
    if (!r.icon.isEmpty()) entry += "Icon=" + r.icon.toUtf8() + "\n";
    entry += "Terminal=false\nNoDisplay=true\nMimeType=" + mimeType.toUtf8() + ";\n";

    const QString entryPath = applications + '/' + r.desktopFileName;
    QFile existing(entryPath);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != entry) {
        existing.close();
        if (QString error = writeAtomically(entryPath, entry); !error.isEmpty()) return error;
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
    const auto updated = withDefault(list, mimeType.toUtf8(), r.desktopFileName.toUtf8());
    if (!updated) return QString();
    return writeAtomically(listPath, *updated);
}

}  // namespace tessa::platform

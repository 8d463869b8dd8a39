#include "platform/autostart/xdg_autostart_login_item.h"

#include "platform/storage/launch_file_permissions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace tessa::platform {
namespace {

// Escapes of the desktop entry "string" value type.
QString escapedString(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The value of `key` in the [Desktop Entry] group, if any.
std::optional<QString> entryValue(const QByteArray &contents, const QString &key) {
    bool inMainGroup = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key) return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString appID, QString displayName, QString executablePath,
                                             QStringList arguments, QString icon, QString comment)
    : appID_(std::move(appID)),
      displayName_(std::move(displayName)),
      executablePath_(std::move(executablePath)),
      arguments_(std::move(arguments)),
      icon_(std::move(icon)),
      comment_(std::move(comment)) {}

QString XdgAutostartLoginItem::entryPath() const {
    // GenericConfigLocation follows $XDG_CONFIG_HOME, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/autostart/") +
           appID_ + QLatin1String(".desktop");
}

QString XdgAutostartLoginItem::execValue(const QString &path, const QStringList &arguments) {
    // Inside double quotes, ", `, $ and \ take a backslash; % is doubled as
    // it would start a field code. The result is then a string value, whose
    // own escapes come last.
    QString line;
    for (const QString &word : QStringList{path} + arguments) {
        if (!line.isEmpty()) line += u' ';
        line += u'"';
        for (const QChar c : word) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') line += u'\\';
            if (c == u'%') line += u'%';
            line += c;
        }
        line += u'"';
    }
    return escapedString(line);
}

QByteArray XdgAutostartLoginItem::entryContents() const {
    const QString executable = executablePath_.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath_;
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=") + escapedString(displayName_) + u'\n';
    if (!comment_.isEmpty()) text += QLatin1String("Comment=") + escapedString(comment_) + u'\n';
    text += QLatin1String("Exec=") + execValue(executable, arguments_) + u'\n';
    if (!icon_.isEmpty()) text += QLatin1String("Icon=") + escapedString(icon_) + u'\n';
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool XdgAutostartLoginItem::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray contents = file.readAll();
    if (entryValue(contents, QStringLiteral("Hidden")) == QLatin1String("true")) return false;
    if (entryValue(contents, QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) return false;
    return true;
}

void XdgAutostartLoginItem::registerItem() {
    const QString path = entryPath();
    const QByteArray contents = entryContents();
    {
        QFile existing(path);
        // An older version wrote the entry with the umask's mode.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents &&
            existing.permissions() == launchFilePermissions(path))
            return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeLaunchFileFolder(folder))
        throw LoginItemError(QStringLiteral("Cannot create the autostart folder %1.").arg(folder));
    QSaveFile file(path);
    // The session runs its Exec at login: nobody else may change it,
    // whatever the umask.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(launchFilePermissions(path)))
        throw LoginItemError(QStringLiteral("Cannot write the autostart entry %1: %2").arg(path, file.errorString()));
    if (file.write(contents) != contents.size() || !file.commit())
        throw LoginItemError(QStringLiteral("Cannot write the autostart entry %1: %2").arg(path, file.errorString()));
}

void XdgAutostartLoginItem::unregisterItem() {
    QFile file(entryPath());
    if (!file.exists()) return;
    if (!file.remove())
        throw LoginItemError(
            QStringLiteral("Cannot remove the autostart entry %1: %2").arg(file.fileName(), file.errorString()));
}

}  // namespace tessa::platform

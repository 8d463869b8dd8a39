#pragma once

#include "platform/autostart/login_item.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessa::platform {

// The login item as an XDG autostart entry: <config home>/autostart/<app id>.desktop,
// which freedesktop.org desktop sessions (GNOME, KDE, Xfce, …) start at
// login. The entry runs the running binary with the given arguments (by which
// the app can tell a start at login). An icon name and a comment, where
// given, let the session's autostart lists show more than a bare name.
class XdgAutostartLoginItem : public LoginItem {
public:
    // `executablePath` empty: QCoreApplication::applicationFilePath().
    // `icon`: a name in the icon theme (or an absolute path).
    explicit XdgAutostartLoginItem(QString appID, QString displayName, QString executablePath = {},
                                   QStringList arguments = {}, QString icon = {}, QString comment = {});

    // Enabled when the entry exists and is not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as session settings tools write it).
    bool isEnabled() const override;
    // Writes the entry atomically (QSaveFile): an enabled entry is replaced
    // only by a complete new one, never removed first. An entry already
    // identical to ours is left untouched.
    void registerItem() override;
    void unregisterItem() override;

    // $XDG_CONFIG_HOME/autostart/<app id>.desktop
    QString entryPath() const;
    // The complete entry this item writes.
    QByteArray entryContents() const;

    // The Exec value that runs `path` with `arguments`: each quoted and
    // escaped as desktop entries require.
    static QString execValue(const QString &path, const QStringList &arguments = {});

private:
    QString appID_;
    QString displayName_;
    QString executablePath_;
    QStringList arguments_;
    QString icon_;
    QString comment_;
};

}  // namespace tessa::platform

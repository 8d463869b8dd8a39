#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessa::platform {

// Makes the desktop hand addresses of a URL scheme to this program: a desktop
// entry declaring the scheme's x-scheme-handler MIME type in the user's
// applications folder, and the user's default for that type when there is
// none yet (a choice the user made is kept).
//
// An installed copy of the app brings its own entry under the same desktop
// file id; then no entry is written, and one written by an earlier run is
// removed (it would hide the installed one).
struct SchemeRegistration {
    QString desktopFileName;  // e.g. "org.example.App.desktop"
    QString appName;          // Name= of the entry
    QString executable;       // absolute path of the program
    QString scheme;           // e.g. "tessa-line"
    QString icon;             // Icon= (a theme name or a path); may be empty
    // The entry says DBusActivatable=true, and a D-Bus service file named
    // after the desktop file id starts the program: the desktop then hands
    // addresses over the session bus. The id must be a valid bus name.
    bool dbusActivatable = false;
    // The entry's actions ([Desktop Action name] groups, titled `title`),
    // started with `gapplication action`, which asks the app over the
    // session bus; only with dbusActivatable.
    struct Action {
        QString name;  // e.g. "quick-short"
        QString title;
    };
    QList<Action> actions;
    // Entries earlier versions wrote under other names: removed when they
    // declare the scheme, and a default naming one of them moves to this
    // entry.
    QStringList formerDesktopFileNames;
    // Where installed entries are looked for (each folder's "applications"
    // subfolder); empty: the XDG data folders.
    QStringList dataDirs;
};

// Writes (or refreshes) the entry and the default. Returns an empty string on
// success, else what failed.
QString registerScheme(const SchemeRegistration &registration);

// The generated entry's text (without a D-Bus service file).
QByteArray schemeHandlerEntry(const SchemeRegistration &registration);

// Whether an entry under the registration's desktop file name that was not
// written by registerScheme declares the scheme in one of the data folders.
bool hasInstalledSchemeHandler(const SchemeRegistration &registration);

// Quotes a path for the Exec key of a desktop entry.
QString quoteDesktopExec(const QString &argument);

}  // namespace tessa::platform

#pragma once

#include <QString>

namespace tessa::platform {

// Makes the desktop hand addresses of a URL scheme to this program: a desktop
// entry declaring the scheme's x-scheme-handler MIME type in the user's
// applications folder, and the user's default for that type when there is
// none yet (a choice the user made is kept).
struct SchemeRegistration {
    QString desktopFileName;  // e.g. "tessaline.desktop"
    QString appName;          // Name= of the entry
    QString executable;       // absolute path of the program
    QString scheme;           // e.g. "tessa-line"
    QString icon;             // Icon= (a theme name or a path); may be empty
};

// Writes (or refreshes) the entry and the default. Returns an empty string on
// success, else what failed.
QString registerScheme(const SchemeRegistration &registration);

// Quotes a path for the Exec key of a desktop entry.
QString quoteDesktopExec(const QString &argument);

}  // namespace tessa::platform

#pragma once

#include "platform/url_opener/url_opener.h"

namespace tessa::platform {

// Opens addresses with QDesktopServices and names the desktop's default web
// browser from its freedesktop settings.
class DesktopUrlOpener : public UrlOpener {
public:
    // `xdgSettings` is the program asked first for the default browser
    // ("xdg-settings get default-web-browser"); when it is missing or says
    // nothing, the mimeapps.list files are read instead.
    explicit DesktopUrlOpener(QString xdgSettings = QStringLiteral("xdg-settings"));

    bool open(const QUrl &url) override;
    // The Name of the desktop entry that handles x-scheme-handler/https.
    std::optional<QString> defaultBrowserName() const override;

private:
    QString xdgSettings_;
};

}  // namespace tessa::platform

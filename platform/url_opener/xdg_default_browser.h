#pragma once

#include "platform/url_opener/default_browser.h"

#include <QPointer>
#include <QProcess>

namespace tessa::platform {

// The default browser of a freedesktop desktop: the desktop entry that
// "xdg-settings get default-web-browser" names, or when that program is
// missing, fails or takes too long, the first installed handler of
// x-scheme-handler/https in the mimeapps.list files. The name is the entry's
// Name in the user's language where it has one.
class XdgDefaultBrowser : public DefaultBrowser {
    Q_OBJECT

public:
    // How long xdg-settings may take before the mimeapps.list files decide.
    static constexpr int defaultTimeoutMs = 2000;

    // `xdgSettings`: the program asked first, found on PATH unless absolute.
    explicit XdgDefaultBrowser(QString xdgSettings = QStringLiteral("xdg-settings"), int timeoutMs = defaultTimeoutMs,
                               QObject *parent = nullptr);
    ~XdgDefaultBrowser() override;

    std::optional<QString> name() override;

private:
    void lookUp();
    void finish(const QString &desktopId);

    QString xdgSettings_;
    int timeoutMs_;
    bool started_ = false;
    bool done_ = false;
    std::optional<QString> name_;
    QPointer<QProcess> process_;
};

}  // namespace tessa::platform

#pragma once

#include "platform/url_opener/url_opener.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform {

// Opens addresses with the desktop's launcher, xdg-open, and learns from its
// exit status whether anything opened them: the launcher starts whenever it
// is installed, and fails only later when no browser is set or the one set
// does not start. Nothing waits on the caller's thread.
//
// A launcher still running after `patienceMs` counts as having opened the
// address: without a desktop session of its own, xdg-open runs the browser
// in the foreground until it quits. A launcher still running when the
// opener goes is ended; the browser it started stays.
class DesktopUrlOpener : public UrlOpener {
public:
    static constexpr int defaultPatienceMs = 10000;

    // `launcher`: found on PATH unless absolute.
    explicit DesktopUrlOpener(QString launcher = QStringLiteral("xdg-open"), int patienceMs = defaultPatienceMs);
    ~DesktopUrlOpener() override;

    // Web addresses only (isOpenableAddress); anything else is answered
    // false and nothing runs. The address goes to the launcher as its only
    // argument; what the launcher prints is dropped (it repeats the address,
    // query and all). Without the launcher, the browser that $BROWSER names
    // is run directly.
    void open(const QUrl &url, Answer answered) override;
    // The draft's mailto: address, the same way.
    void compose(const MailDraft &draft, Answer answered) override;

    struct Command {
        QString program;  // absolute
        QStringList arguments;
    };
    // The first command of a $BROWSER value whose program is installed, to
    // open `address`: colon-separated commands, "%s" standing for the
    // address (else it is the last argument). Never run through a shell.
    static std::optional<Command> browserCommand(const QString &browser, const QString &address);

private:
    // Runs the launcher (else $BROWSER) on `address`; none: refused.
    void launch(const QString &address, Answer answered);

    QString launcher_;
    int patienceMs_;
    // The parent of the launchers still running.
    QObject launches_;
};

}  // namespace tessa::platform

#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QDBusConnection>
#include <QHash>
#include <QVariantMap>

#include <chrono>
#include <functional>

class QDBusMessage;

namespace tessa::platform {

// How long the portal's answer to a request may take once the call has
// returned.
struct PortalResponseBounds {
    std::chrono::milliseconds session{25000};  // CreateSession, ListShortcuts
    // The desktop may ask the user which keys to grant, in a dialog.
    std::chrono::milliseconds bind{180000};
};

// Global hotkeys through the desktop portal's GlobalShortcuts interface on
// the session bus: one session whose shortcuts are the registered hotkeys,
// each asking for its recorded key as the preferred trigger. The desktop
// decides: it may ask the user, or grant other keys or none, now or later;
// trigger() says what it reported (the bind's answer, ListShortcuts,
// ShortcutsChanged) and never a key it did not grant. Its Activated signal
// is a press. A session binds once, so a change of the hotkeys binds them
// anew in a new session. A session or bind the desktop refuses, or a call
// that fails, emits refusedByDesktop(); so does a request whose answer
// (its Response) does not come within its bound, and any message or answer
// of another shape than the portal's (told once).
class PortalGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");

    // `descriptions`: what each hotkey does, by hotkey name, as the desktop
    // shows it.
    PortalGlobalHotkeys(QDBusConnection bus, QHash<QString, QString> descriptions, PortalResponseBounds bounds = {},
                        QObject *parent = nullptr);
    ~PortalGlobalHotkeys() override;

    // Answered where the desktop's portal has global shortcuts (the call
    // starts the portal when it is not running yet); answerBound bounds it.
    static QDBusMessage probe();
    static inline const QString probeAnswerSignature = QStringLiteral("v");
    static constexpr int answerBound = 25000;  // ms; a portal at login may still be starting

    bool isAvailable() const override { return true; }
    HotkeyRoute route() const override { return HotkeyRoute::portal; }
    QString trigger(const QString &name) const override;
    bool grantsNoKey() const override { return bound_ && granted_.isEmpty(); }

signals:
    void refusedByDesktop();

protected:
    void grab(const QString &name, QKeyCombination combination) override;
    void release(const QString &name, QKeyCombination combination) override;

private slots:
    void activated(const QDBusMessage &message);
    void shortcutsChanged(const QDBusMessage &message);

private:
    using Handler = std::function<void(uint response, const QVariantMap &results)>;
    void scheduleBind();
    void bind();
    void bindShortcuts(quint64 generation);
    void listShortcuts(quint64 generation);
    void closeSession();
    // Calls `method` with `arguments` and a handle token added to `options`
    // (the last argument), and hands the request's Response to `handler`,
    // or a refusal when it has not come within `bound`.
    void request(const QString &method, QVariantList arguments, std::chrono::milliseconds bound, Handler handler);
    void applyShortcuts(const QVariant &shortcuts);
    QString nameOfShortcut(const QString &id) const;
    // Whether `message` has `signature`; when not, the portal is refused.
    bool isShaped(const QDBusMessage &message, const QString &signature, const QString &what);
    void misspoke(const QString &what, const QString &got, const QString &expected);

    QDBusConnection bus_;
    QHash<QString, QString> descriptions_;
    PortalResponseBounds bounds_;
    QString session_;
    quint64 generation_ = 0;  // of the newest bind; answers to older ones are dropped
    quint64 tokens_ = 0;
    bool bindScheduled_ = false;
    bool misspoke_ = false;            // a message of the wrong shape came (and was told)
    QHash<QString, QString> granted_;  // by hotkey name: the trigger as the desktop describes it
    bool bound_ = false;               // the newest bind was answered
};

}  // namespace tessa::platform

#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::platform {
class DefaultsSuite;
class GlobalHotkeys;
}  // namespace tessa::platform

namespace tessa::app {

// Which host list automatic shortening follows. The raw values are stored
// settings; the allow list's spelling is what existing settings hold.
enum class AutoShortRule { blacklist, whitelist };

QString rawValue(AutoShortRule rule);
// Only the exact allow-list raw value reads as the allow list.
AutoShortRule autoShortRuleFromRaw(const std::optional<QString> &raw);

// The settings of the standard suite this service reads.
namespace background_shortener_keys {
inline constexpr char autoShortIsActive[] = "autoShortIsActive";
inline constexpr char autoShortRule[] = "autoShortRule";
inline constexpr char autoShortIgnoreRootDomain[] = "autoShortIgnoreRootDomain";
inline constexpr char autoShortBlacklist[] = "autoShortBlacklist";
inline constexpr char autoShortWhitelist[] = "autoShortWhitelist";
}  // namespace background_shortener_keys

// No service offers any domain, so there is nowhere to make a short link.
class NoDefaultDomainError : public LocalizedError {
public:
    QString errorDescription() const override;
};

// Shortens the clipboard's address without a window: on demand (the
// quick-short hotkey, a right click on the tray icon) and, while automatic
// shortening is on, every newly copied address that passes the user's host
// rule, looked at once a second. The short link replaces the clipboard's
// contents, unless the user copied something else while it was being made.
// Progress and results are published as tooltip messages.
//
// Everything runs on the main thread, shortenings included (they only wait
// on the network there): the clipboard and the record of what was copied
// last are never touched from elsewhere.
class BackgroundShortener : public QObject {
    Q_OBJECT
public:
    // Whether the network can be reached now.
    using Reachability = std::function<bool()>;

    static constexpr Clock::Duration watcherInterval{1000};
    // How long result messages show, in seconds.
    static constexpr double messageDuration = 3;

    // Reads the settings from `standardDefaults`, starts watching the
    // clipboard when automatic shortening is on and handles the
    // toggle-auto-short and quick-short hotkeys of `hotkeys`. Everything
    // passed must outlive the service.
    BackgroundShortener(DependencyContainer &dependencies, platform::GlobalHotkeys &hotkeys,
                        platform::DefaultsSuite &standardDefaults, Clock &clock = Clock::system(),
                        Reachability isNetworkReachable = systemNetworkReachability(), QObject *parent = nullptr);
    ~BackgroundShortener() override;

    // The network information backend's answer; reachable when the desktop
    // offers no backend, so that automatic shortening still works there.
    static Reachability systemNetworkReachability();

    // Shortens the clipboard's address once it is read, or says that there
    // is none, or that the clipboard could not be read.
    void quickShort();
    void shortenURL(const QUrl &url);
    // What the bubble says when `contents` hold no address to shorten, or
    // one its copying program marked secret.
    static QString nothingToShortenText(const PasteboardContents &contents);
    // Reads the five settings again and starts or stops the watcher to match.
    // The address on the clipboard when the watcher starts counts as
    // examined: only what is copied afterwards is shortened.
    void reloadSettings();
    void updatePasteboardWatcher();
    // One look at the clipboard by the watcher; reads it only when it has
    // changed since the last look that counted, and no read runs. The read
    // finishes later, off the GUI thread.
    void checkPasteboard();

    bool autoShortEnabled() const { return autoShortEnabled_; }
    AutoShortRule autoShortRule() const { return autoShortRule_; }
    bool autoShortIgnoreRootDomain() const { return autoShortIgnoreRootDomain_; }
    const QStringList &blacklist() const { return blacklist_; }
    const QStringList &whitelist() const { return whitelist_; }
    bool isWatching() const { return watchingSince_.has_value(); }

signals:
    // A message for the tooltip; without a duration (seconds) it shows
    // until the next one replaces it.
    void notificationSubject(const QString &text, std::optional<double> duration);
    // The watcher started or stopped.
    void isWatchingChanged();

private:
    // Runs on the main thread; returns once the service is gone.
    // `source` is what the clipboard held when the shortening started.
    static QCoro::Task<> shorten(QPointer<BackgroundShortener> self, QUrl url, PasteboardContents source);
    static QCoro::Task<> quickShortFromClipboard(QPointer<BackgroundShortener> self);
    static QCoro::Task<> shortenClipboardless(QPointer<BackgroundShortener> self, QUrl url);
    static QCoro::Task<> examinePasteboard(QPointer<BackgroundShortener> self);
    static QCoro::Task<> ignoreCurrentAddress(QPointer<BackgroundShortener> self, Clock::TimePoint watchingSince);
    void shortenURL(const QUrl &url, const PasteboardContents &source);
    void examine(const PasteboardContents &contents);
    void toggleAutoShort();
    void scheduleTick();
    void publish(const QString &text, std::optional<double> duration);
    // With a `problem` (the link was made but not stored), that is said
    // instead of the success.
    static QCoro::Task<> shortened(QPointer<BackgroundShortener> self, QUrl shortURL, QString shortURLText,
                                   PasteboardContents source, std::optional<QString> problem = std::nullopt);

    DependencyContainer &dependencies_;
    platform::DefaultsSuite &standardDefaults_;
    Clock &clock_;
    Reachability isNetworkReachable_;

    bool autoShortEnabled_ = false;
    AutoShortRule autoShortRule_ = AutoShortRule::blacklist;
    bool autoShortIgnoreRootDomain_ = false;
    QStringList blacklist_;
    QStringList whitelist_;
    // When the watcher started; present exactly while it runs. Its ticks
    // fall on whole seconds from then.
    std::optional<Clock::TimePoint> watchingSince_;
    // The next tick; none while the watcher waits for a clipboard change.
    std::optional<quint64> watcher_;
    // The last clipboard address the watcher examined.
    std::optional<QUrl> pasteboardURLToIgnore_;
    // The clipboard's change count when the watcher last read it to an end
    // (or its owner's time ran out); none makes the next tick read.
    std::optional<quint64> pasteboardChangeCountSeen_;
    // The watcher's read runs.
    bool reading_ = false;
};

}  // namespace tessa::app

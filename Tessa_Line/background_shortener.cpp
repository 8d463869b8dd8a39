#include "Tessa_Line/background_shortener.h"

#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/shortening_failure.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/hotkeys/global_hotkeys.h"

#include <QNetworkInformation>
#include <QPointer>

namespace tessa::app {

namespace keys = background_shortener_keys;

namespace {

const QString logCategory = QStringLiteral("background-shortener");
const QString whitelistRaw = QStringLiteral("AutoShortRuleWhilelist");

QString addressText(const QUrl &url) { return QString::fromUtf8(url.toEncoded()); }

bool sameAddress(const std::optional<QUrl> &a, const QUrl &b) { return a && addressText(*a) == addressText(b); }

}  // namespace

QString rawValue(AutoShortRule rule) {
    return rule == AutoShortRule::whitelist ? whitelistRaw : QStringLiteral("AutoShortRuleBlacklist");
}

AutoShortRule autoShortRuleFromRaw(const std::optional<QString> &raw) {
    return raw == whitelistRaw ? AutoShortRule::whitelist : AutoShortRule::blacklist;
}

QString NoDefaultDomainError::errorDescription() const { return QStringLiteral("background-shortener.no-domain"); }

BackgroundShortener::BackgroundShortener(DependencyContainer &dependencies, platform::GlobalHotkeys &hotkeys,
                                         platform::DefaultsSuite &standardDefaults, Clock &clock,
                                         Reachability isNetworkReachable, QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      standardDefaults_(standardDefaults),
      clock_(clock),
      isNetworkReachable_(std::move(isNetworkReachable)) {
    connect(dependencies_.pasteboard().get(), &PasteboardRepository::changed, this, &BackgroundShortener::scheduleTick);
    reloadSettings();
    hotkeys.onKeyDown(platform::toggleAutoShortHotkey, this, [this] { toggleAutoShort(); });
    hotkeys.onKeyDown(platform::quickShortHotkey, this, [this] {
        Analytics::track(QStringLiteral("keyboard_shortcut_quick_short"));
        quickShort();
    });
}

BackgroundShortener::~BackgroundShortener() {
    if (watcher_) clock_.cancel(*watcher_);
}

BackgroundShortener::Reachability BackgroundShortener::systemNetworkReachability() {
    return [] {
        static const bool loaded =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        const QNetworkInformation *information = loaded ? QNetworkInformation::instance() : nullptr;
        if (!information) return true;
        return information->reachability() != QNetworkInformation::Reachability::Disconnected;
    };
}

void BackgroundShortener::quickShort() { spawn(quickShortFromClipboard(this), this, "quick short"); }

QString BackgroundShortener::nothingToShortenText(const PasteboardContents &contents) {
    switch (contents.state) {
    case PasteboardContents::State::read:
        // A password manager's copy is left alone whatever it holds.
        if (contents.secret) return localized(QStringLiteral("background-shortener.clipboard-secret"));
        break;
    case PasteboardContents::State::noAnswer:
        return localized(contents.answeredLate ? QStringLiteral("background-shortener.clipboard-too-slow")
                                               : QStringLiteral("background-shortener.clipboard-no-answer"));
    case PasteboardContents::State::unreachable:
        return localized(QStringLiteral("background-shortener.clipboard-unreachable"));
    }
    return localized(QStringLiteral("background-shortener.invalid-url"));
}

QCoro::Task<> BackgroundShortener::quickShortFromClipboard(QPointer<BackgroundShortener> self) {
    // Held here so that the repository outlives the read.
    const std::shared_ptr<PasteboardRepository> pasteboard = self->dependencies_.pasteboard();
    const PasteboardContents contents = co_await pasteboard->read();
    if (!self) co_return;
    const std::optional<QUrl> url = pasteboard->urlToShorten(contents);
    if (!url) {
        self->publish(nothingToShortenText(contents), messageDuration);
        co_return;
    }
    self->shortenURL(*url, contents);
}

void BackgroundShortener::shortenURL(const QUrl &url) {
    spawn(shortenClipboardless(this, url), this, "background shortening");
}

QCoro::Task<> BackgroundShortener::shortenClipboardless(QPointer<BackgroundShortener> self, QUrl url) {
    const std::shared_ptr<PasteboardRepository> pasteboard = self->dependencies_.pasteboard();
    const PasteboardContents contents = co_await pasteboard->read();
    if (!self) co_return;
    self->shortenURL(url, contents);
}

void BackgroundShortener::shortenURL(const QUrl &url, const PasteboardContents &source) {
    spawn(shorten(this, url, source), this, "background shortening");
}

QCoro::Task<> BackgroundShortener::shorten(QPointer<BackgroundShortener> self, QUrl url, PasteboardContents source) {
    self->publish(localized(QStringLiteral("background-shortener.in-progress")), std::nullopt);
    // Held here so that the repository outlives the request.
    const std::shared_ptr<LinkRepository> links = self->dependencies_.linkRepository();
    const std::optional<Domain> domain = self->dependencies_.domainRepository()->defaultDomain();
    if (!domain) {
        self->publish(NoDefaultDomainError().localizedDescription(), messageDuration);
        co_return;
    }
    // Read before the request: the services may change while it runs.
    const QString serviceName = shorteningServiceName(self->dependencies_.servicesRepository().get(), *domain);
    std::optional<ShortLink> made;
    std::optional<QString> problem;
    try {
        // A new user's default is the link service, which needs an account:
        // no request would ever help, so say what would.
        if (self->dependencies_.domainRepository()->authenticatedRequired(*domain)) throw SignInRequiredError();
        CreateLinkRequest request(addressText(url), QString(), *domain, QStringList());
        made = co_await links->createLink(std::move(request));
    } catch (const LinkNotStoredError &notStored) {
        // Shortened: the link is copied, and what went wrong is said beside it.
        made = notStored.link();
        problem = notStored.text();
    } catch (const LocalizedError &) {
        if (self) self->publish(shorteningFailureText(std::current_exception(), serviceName), messageDuration);
    } catch (...) {
        // Anything else would leave the in-progress message up for good.
        const std::exception_ptr error = std::current_exception();
        o11y::logError(error);
        if (self) self->publish(shorteningFailureText(error, serviceName), messageDuration);
    }
    if (!self || !made) co_return;
    const QUrl shortURL = made->shortURL();
    const QString shortURLText = made->shortURLText();
    co_await shortened(self, shortURL, shortURLText, source, problem);
}

QCoro::Task<> BackgroundShortener::shortened(QPointer<BackgroundShortener> self, QUrl shortURL, QString shortURLText,
                                             PasteboardContents source, std::optional<QString> problem) {
    const std::shared_ptr<PasteboardRepository> pasteboard = self->dependencies_.pasteboard();
    // A slow service must not replace what the user copied meanwhile: only
    // the shortened address, or our own last copy, gives way to the link.
    bool unchanged = pasteboard->changeCount() == source.changeCount;
    if (!unchanged) {
        const PasteboardContents now = co_await pasteboard->read();
        if (!self) co_return;
        const std::optional<QUrl> current = now.url();
        const std::optional<QUrl> before = source.url();
        // Unread, what is there now may be anything the user copied.
        unchanged =
            now.isRead() &&
            (current ? sameAddress(before, *current) || sameAddress(pasteboard->lastCopiedURL(), *current) : !before);
    }
    // A link the disk refused is still made, and maybe copied: both are said.
    const auto told = [&](const char *made, const char *madeNotSaved) {
        return problem ? localizedFormat(QLatin1String(madeNotSaved), {shortURLText, *problem})
                       : localizedFormat(QLatin1String(made), {shortURLText});
    };
    if (!unchanged) {
        self->publish(
            told("background-shortener.success-not-copied", "background-shortener.success-not-copied-not-saved"),
            messageDuration);
        co_return;
    }
    self->publish(told("background-shortener.success", "background-shortener.success-not-saved"), messageDuration);
    pasteboard->copy(shortURL);
    // Our own output is never a new address to shorten, whatever its host.
    self->pasteboardURLToIgnore_ = shortURL;
}

void BackgroundShortener::reloadSettings() {
    autoShortEnabled_ = standardDefaults_.boolValue(QLatin1String(keys::autoShortIsActive));
    autoShortRule_ = autoShortRuleFromRaw(standardDefaults_.string(QLatin1String(keys::autoShortRule)));
    autoShortIgnoreRootDomain_ = standardDefaults_.boolValue(QLatin1String(keys::autoShortIgnoreRootDomain));
    blacklist_ = standardDefaults_.stringList(QLatin1String(keys::autoShortBlacklist)).value_or(QStringList());
    whitelist_ = standardDefaults_.stringList(QLatin1String(keys::autoShortWhitelist)).value_or(QStringList());
    updatePasteboardWatcher();
}

void BackgroundShortener::updatePasteboardWatcher() {
    if (autoShortEnabled_ && !watchingSince_) {
        o11y::logEvent(logCategory, QStringLiteral("Starting Auto Short"));
        watchingSince_ = clock_.now();
        // Copied before the user switched it on (minutes ago, maybe for
        // another purpose): not sent to a service, not replaced.
        pasteboardChangeCountSeen_ = dependencies_.pasteboard()->changeCount();
        spawn(ignoreCurrentAddress(this, *watchingSince_), this, "clipboard watcher start");
        scheduleTick();
        emit isWatchingChanged();
    } else if (!autoShortEnabled_ && watchingSince_) {
        o11y::logEvent(logCategory, QStringLiteral("Stopping Auto Short"));
        watchingSince_.reset();
        if (watcher_) clock_.cancel(*watcher_);
        watcher_.reset();
        emit isWatchingChanged();
    }
}

// The next whole second of the watcher. A tick that would find the clipboard
// unchanged is not scheduled at all: waking once a second costs an idle
// process more than the read it saves.
void BackgroundShortener::scheduleTick() {
    if (!watchingSince_ || watcher_) return;
    const Clock::Duration sinceStart = clock_.now() - *watchingSince_;
    watcher_ = clock_.callAfter(watcherInterval - sinceStart % watcherInterval, this, [this] {
        watcher_.reset();
        checkPasteboard();
    });
}

QCoro::Task<> BackgroundShortener::ignoreCurrentAddress(QPointer<BackgroundShortener> self,
                                                        Clock::TimePoint watchingSince) {
    const std::shared_ptr<PasteboardRepository> pasteboard = self->dependencies_.pasteboard();
    const quint64 changeCount = pasteboard->changeCount();
    const PasteboardContents contents = co_await pasteboard->read();
    // Only for the start that asked, and only what was there then.
    if (!self || self->watchingSince_ != watchingSince || contents.changeCount != changeCount || contents.secret)
        co_return;
    if (const std::optional<QUrl> current = contents.url()) self->pasteboardURLToIgnore_ = current;
}

void BackgroundShortener::checkPasteboard() {
    // Unchanged contents give the same result as last time: an idle tick
    // asks the display server nothing. One read at a time: it looks again
    // when done should the clipboard have changed meanwhile.
    if (pasteboardChangeCountSeen_ == dependencies_.pasteboard()->changeCount() || reading_) return;
    reading_ = true;
    spawn(examinePasteboard(this), this, "clipboard watcher");
}

QCoro::Task<> BackgroundShortener::examinePasteboard(QPointer<BackgroundShortener> self) {
    const std::shared_ptr<PasteboardRepository> pasteboard = self->dependencies_.pasteboard();
    const PasteboardContents contents = co_await pasteboard->read();
    if (!self) co_return;
    self->reading_ = false;
    if (!self->watchingSince_) co_return;
    self->examine(contents);
    // Changed while it was read, or waiting for the network.
    if (self->pasteboardChangeCountSeen_ != pasteboard->changeCount()) self->scheduleTick();
}

void BackgroundShortener::examine(const PasteboardContents &contents) {
    const PasteboardRepository &pasteboard = *dependencies_.pasteboard();
    // Seen only once read, or once its owner had all the time it gets; a
    // copy whose secret mark is unknown is neither shortened nor kept.
    pasteboardChangeCountSeen_ = contents.changeCount;
    if (!contents.isRead()) return;
    const std::optional<QUrl> url = contents.url();
    if (!url || sameAddress(pasteboardURLToIgnore_, *url)) return;
    // What we copied ourselves (here or from a list) may live on a host that
    // is no known domain; shortening it would start an endless chain.
    if (sameAddress(pasteboard.lastCopiedURL(), *url)) {
        pasteboardURLToIgnore_ = url;
        return;
    }
    // Looked at again next time: the address may still go out once online.
    if (!isNetworkReachable_()) {
        pasteboardChangeCountSeen_.reset();
        return;
    }
    // A password manager's copy (a reset link with its token, say) is
    // neither sent nor kept, not even as the address last looked at.
    if (contents.secret) return;

    pasteboardURLToIgnore_ = url;
    const bool allowList = autoShortRule_ == AutoShortRule::whitelist;
    const URLValidation validation(addressText(*url),
                                   allowList ? URLValidation::Mode::longURLWhitelist(whitelist_)
                                             : URLValidation::Mode::longURLBlacklist(blacklist_),
                                   true, autoShortIgnoreRootDomain_, URLValidation::IgnoreList::shortenerDomains());
    QUrl normalized;
    try {
        // What goes out is the validator's address, with its scheme, as for
        // a quick short: "www.…" text has none of its own.
        normalized = dependencies_.linkValidator()->normalize(validation);
    } catch (const LinkValidator::ValidationError &) {
        return;
    }
    o11y::logEvent(logCategory, QStringLiteral("Executing Auto Short"));
    shortenURL(normalized, contents);
}

void BackgroundShortener::toggleAutoShort() {
    Analytics::track(QStringLiteral("keyboard_shortcut_toggle_auto_short"));
    autoShortEnabled_ = !autoShortEnabled_;
    standardDefaults_.setBool(QLatin1String(keys::autoShortIsActive), autoShortEnabled_);
    publish(localized(autoShortEnabled_ ? QStringLiteral("auto-short.toggle-notification.on")
                                        : QStringLiteral("auto-short.toggle-notification.off")),
            messageDuration);
    updatePasteboardWatcher();
}

void BackgroundShortener::publish(const QString &text, std::optional<double> duration) {
    emit notificationSubject(text, duration);
}

}  // namespace tessa::app

/*
 * Merges the links and tags of several shortener services into two published values, and sends
 * each create, update, delete or analytics call to the service owning the link's domain. A change
 * in a service's history or tags arrives through a subscription, is queued to the event loop and
 * rebuilds the merged value from what the services hold by then. Reloads start from the service
 * list's publisher, the throttled refresh signal or reloadHistory(). Coroutines that need the
 * repository after a wait hold it in a QPointer and test it again, so a call already sent to a
 * service can finish without it.
 */
#include "TessalineKit/services/link_repository_implementation.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/async/when_all.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"

#include <QMetaObject>
#include <QUrl>

namespace tessa {

namespace {

const QString logCategory = QStringLiteral("link-repo");

// Tags first, whose failure does not matter; then the history, whose failure
// is logged. Never fails.
QCoro::Task<> refreshService(ShortenerServicePtr service) {
    // Has a try block of its own, so that a failed tag reload does not skip the history.
    try {
        co_await service->reloadTags();
    } catch (...) {
    }
    try {
        co_await service->reloadHistory();
    } catch (...) {
        o11y::logError(std::current_exception());
    }
}

// Follows a creation or an edit that has already succeeded, so a failure here is dropped. The
// shared pointer taken by value keeps the service alive until the reload ends.
QCoro::Task<> reloadTagsQuietly(ShortenerServicePtr service) {
    try {
        co_await service->reloadTags();
    } catch (...) {
    }
}

// The parameters are values because they live in this coroutine's frame until the service answers,
// whatever becomes of the caller's copies.
QCoro::Task<ShortLinkAnalytics> callService(ShortenerServicePtr service, ShortLink link, TimeframeSelection timeframe,
                                            QList<AnalyticsContentType> contentTypes) {
    // The period is measured from when the load starts.
    const DateInterval interval = timeframe.interval();
    const TimeUnit unit = timeframe.unit();
    co_return co_await service->loadAnalytics(link, interval, unit, contentTypes);
}

template <typename T> [[noreturn]] T rethrowAs(const std::exception_ptr &error) { std::rethrow_exception(error); }

// The co_return makes this a coroutine, so the error is stored in the task and surfaces when it is
// awaited. A plain function with a throw would raise it at the call instead.
QCoro::Task<ShortLinkAnalytics> failWithGenericError() {
    co_return rethrowAs<ShortLinkAnalytics>(std::make_exception_ptr(GenericError()));
}

// Whether the text is an absolute web address.
bool parsesAsAddress(const QUrl &url) { return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty(); }

}  // namespace

LinkRepositoryImplementation::LinkRepositoryImplementation(std::shared_ptr<ServiceRepository> serviceRepo,
                                                           std::shared_ptr<AffiliateRepository> affiliateRepo,
                                                           std::shared_ptr<SignalSubject> appRefreshSubject,
                                                           Clock &clock, QObject *parent)
    : LinkRepository(parent),
      serviceRepo_(std::move(serviceRepo)),
      affiliateRepo_(std::move(affiliateRepo)),
      appRefreshSubject_(std::move(appRefreshSubject)),
      analyticsCache_(clock),
      refreshThrottler_(std::chrono::duration_cast<Clock::Duration>(refreshInterval), this, clock,
                        ThrottleEdge::leading) {
    // Both values are filled before the subscription below, whose callback runs at once and starts
    // a reload.
    list_.set(listBuilder_.build(serviceRepo_->services()));
    tags_.set(makeTags(*serviceRepo_));

    // Delivers the current list at once: subscribes to every service and
    // starts the first reload.
    const auto servicesSubscription = serviceRepo_->servicesPublisher().subscribe(
        this, [this](const QList<ShortenerServicePtr> &services) { handleServicesUpdate(services); });
    // Holds the service repository weakly, so a stored cancellable does not prolong its life; once
    // it is gone there is nothing to unsubscribe from.
    storeCancellable(
        [repo = std::weak_ptr<ServiceRepository>(serviceRepo_), servicesSubscription] {
            if (auto locked = repo.lock()) locked->servicesPublisher().unsubscribe(servicesSubscription);
        },
        SubscriptionScope::generic);

    // The bool carries no information; it only gives the throttler something to pass on.
    refreshThrottler_.on([this](const bool &) { spawn(reloadAll(this), this, "link repository refresh"); });
    if (appRefreshSubject_) {
        const auto connection =
            connect(appRefreshSubject_.get(), &SignalSubject::sent, this, [this] { handleRefreshSignal(); });
        storeCancellable([connection] { QObject::disconnect(connection); }, SubscriptionScope::generic);
    }
}

// The callbacks capture `this`, so they are unsubscribed here in the body, while the members they
// and the cancellables use still exist.
LinkRepositoryImplementation::~LinkRepositoryImplementation() {
    cancelAll(SubscriptionScope::services);
    cancelAll(SubscriptionScope::generic);
}

void LinkRepositoryImplementation::handleRefreshSignal() {
    // The first signal comes with the application's start, when the
    // construction has already started a reload.
    if (!firstRefreshSignalSeen_) {
        // The skipped signal does not reach the throttler either, so it cannot hold back the
        // second one: of three signals, the second and third are passed on.
        firstRefreshSignalSeen_ = true;
        return;
    }
    refreshThrottler_.receive(true);
}

QCoro::Task<> LinkRepositoryImplementation::reloadHistory() { return reloadAll(this); }

// `self` is needed only until the children are created. Each child holds its service by shared
// pointer, so a reload under way does not depend on the repository.
QCoro::Task<> LinkRepositoryImplementation::reloadAll(QPointer<LinkRepositoryImplementation> self) {
    if (!self) co_return;
    std::vector<QCoro::Task<>> children;
    for (const auto &service : self->serviceRepo_->services()) children.push_back(refreshService(service));
    co_await whenAll(std::move(children));
}

// Sets the value before emitting, so a slot that reads the list finds the new one. The signal is
// emitted even if no history differs from the last build.
void LinkRepositoryImplementation::rebuildList() {
    list_.set(listBuilder_.build(serviceRepo_->services()));
    emit listChanged();
}

void LinkRepositoryImplementation::rebuildTags() {
    tags_.set(makeTags(*serviceRepo_));
    emit tagsChanged();
}

QCoro::Task<QList<ShortLink>> LinkRepositoryImplementation::searchLink(QString query, QList<Tag> tags) {
    // Passes the current service list by value, so the search does not touch the repository again.
    // The last argument skips services that have none of the filter tags.
    return searchServices(serviceRepo_->services(), std::move(query), std::move(tags), true);
}

// Null when no service has the domain's service id; callers must check.
ShortenerServicePtr LinkRepositoryImplementation::owner(const Domain &domain) const {
    return owningService(serviceRepo_->services(), domain.serviceID());
}

QCoro::Task<ShortLink> LinkRepositoryImplementation::createLink(CreateLinkRequest request) {
    // The owner is looked up in a statement of its own, because the request is moved from in the
    // next one.
    ShortenerServicePtr service = owner(request.domain());
    return create(this, std::move(service), std::move(request));
}

QCoro::Task<ShortLink> LinkRepositoryImplementation::create(QPointer<LinkRepositoryImplementation> self,
                                                            ShortenerServicePtr service, CreateLinkRequest request) {
    if (!self || !service) throw GenericError();

    QString destination = request.destinationURL();
    const QUrl url(destination, QUrl::StrictMode);
    // Text without a scheme or host is passed on as typed, as is an address for which no merchant
    // or no account is found.
    if (parsesAsAddress(url) && self->affiliateRepo_) {
        if (const auto merchant = self->affiliateRepo_->merchant(url)) {
            if (const auto account = self->affiliateRepo_->account(*merchant))
                destination = account->affiliateURL(destination);
        }
    }
    CreateLinkRequest rewritten = request;
    rewritten.setDestinationURL(destination);

    ShortLink link = co_await service->createLink(rewritten);
    // The repository may have gone during the wait. The link is returned all the same, and only
    // the tag reload is left out.
    if (self) self->reloadTagsIfUnknown(service, link, "tag reload after creation");
    co_return link;
}

// Compares with the tags merged from all services and starts at most one reload, without waiting
// for it. A link without tags starts none. New tags come back through the service's tag
// subscription, which rebuilds the merged tags.
void LinkRepositoryImplementation::reloadTagsIfUnknown(const ShortenerServicePtr &service, const ShortLink &link,
                                                       const char *what) {
    const QList<Tag> known = tags();
    const bool hasUnknownTag =
        std::any_of(link.tags().begin(), link.tags().end(), [&known](const Tag &tag) { return !known.contains(tag); });
    if (hasUnknownTag) spawn(reloadTagsQuietly(service), this, what);
}

QCoro::Task<ShortLink> LinkRepositoryImplementation::updateLink(ShortLink link, QString destinationURL,
                                                                QStringList tags) {
    ShortenerServicePtr service = owner(link.domain());
    return update(this, std::move(service), std::move(link), std::move(destinationURL), std::move(tags));
}

QCoro::Task<ShortLink> LinkRepositoryImplementation::update(QPointer<LinkRepositoryImplementation> self,
                                                            ShortenerServicePtr service, ShortLink link,
                                                            QString destinationURL, QStringList tags) {
    if (!service) throw GenericError();
    // The edit's tags go on the link as it is now: a tag added meanwhile
    // (on another machine, whose file came while the edit was open) stays,
    // and only those the edit took out go.
    const QList<ShortLink> shown = service->history();
    // `now` points into `shown`, which therefore has to stay in scope until the tags are worked
    // out.
    const auto now =
        std::find_if(shown.cbegin(), shown.cend(), [&](const ShortLink &l) { return l.id() == link.id(); });
    // If the link is not in the history, or its tags are as the caller knew them, the caller's
    // tags are sent unchanged. Otherwise three sets are combined: for a link opened with a and b,
    // now carrying a, b and c, and saved with a and d, the call gets (a, b, c), (a, b) and (a, d).
    // `edited` must be filled before `tags` is cleared for the result.
    if (now != shown.cend() && now->tags() != link.tags()) {
        QList<Tag> edited;
        for (const QString &name : std::as_const(tags)) edited.append(Tag(std::nullopt, name));
        tags.clear();
        for (const Tag &tag : tagsAfterEdit(now->tags(), link.tags(), edited)) tags << tag.name();
    }
    ShortLink updated = co_await service->updateLink(link.id(), destinationURL, tags);
    // A tag new to the service goes into the tag filter at once.
    if (self) self->reloadTagsIfUnknown(service, updated, "tag reload after an edit");
    co_return updated;
}

// Looks up the owner before the first wait and uses nothing of the repository after it. The
// service and the link stay in the coroutine's frame.
QCoro::Task<> LinkRepositoryImplementation::deleteLink(ShortLink link) {
    const ShortenerServicePtr service = owner(link.domain());
    if (!service) throw GenericError();
    co_await service->deleteLink(link.id());
}

AnalyticsSupport LinkRepositoryImplementation::analyticsSupport(const ShortLink &link) const {
    if (const auto service = owner(link.domain())) return service->analyticsSupport();
    // Without an owner this answers "unsupported" rather than throwing, unlike the calls that
    // change or load something.
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

QCoro::Task<ShortLinkAnalytics> LinkRepositoryImplementation::loadAnalytics(ShortLink link,
                                                                            TimeframeSelection timeframe,
                                                                            QList<AnalyticsContentType> contentTypes) {
    return load(this, std::move(link), timeframe, std::move(contentTypes));
}

// Tries the cache, then a load already running for the same key, and only then starts one. Only
// the caller that started a load writes the cache and removes the running entry; those who join
// just wait for the result.
QCoro::Task<ShortLinkAnalytics> LinkRepositoryImplementation::load(QPointer<LinkRepositoryImplementation> self,
                                                                   ShortLink link, TimeframeSelection timeframe,
                                                                   QList<AnalyticsContentType> contentTypes) {
    if (!self) throw GenericError();
    // The key holds the chosen timeframe, not the interval computed from it, so equal choices made
    // at different moments can share a result.
    const AnalyticsRequestKey key{link.id(), timeframe, contentTypes};
    if (auto cached = self->analyticsCache_.value(key)) {
        o11y::logEvent(logCategory, QStringLiteral("Loaded analytics from cache"));
        co_return std::move(*cached);
    }

    const ShortenerServicePtr service = self->owner(link.domain());
    // This lambda is not a coroutine itself: it copies its captures into callService()'s
    // parameters, so the load does not depend on the lambda staying alive.
    const auto factory = [service, link, timeframe, contentTypes]() -> QCoro::Task<ShortLinkAnalytics> {
        if (!service) return failWithGenericError();
        return callService(service, link, timeframe, contentTypes);
    };

    if (const auto running = self->analyticsTasks_.find(key); running != self->analyticsTasks_.end()) {
        o11y::logEvent(logCategory, QStringLiteral("Waiting for existing analytics task"));
        // A copy of the pointer, since the caller that started the load erases the map entry when
        // it ends, possibly while this one still waits.
        const std::shared_ptr<AnalyticsTask> task = running->second;
        co_return co_await task->get(factory);
    }

    if (!service) throw GenericError();
    auto task = std::make_shared<AnalyticsTask>();
    // Starts at once; whoever asks for the same values meanwhile joins it.
    auto result = task->get(factory);
    // No co_await lies between the lookup above and this line, so this coroutine is never
    // suspended with a started task that others cannot find.
    self->analyticsTasks_.insert_or_assign(key, task);

    // Erases the entry only if it still holds this very task, so a different task stored under the
    // same key stays. The references are to locals of this coroutine, which is the only place it
    // is called from.
    const auto forget = [&self, &key, &task] {
        if (!self) return;
        const auto it = self->analyticsTasks_.find(key);
        if (it != self->analyticsTasks_.end() && it->second == task) self->analyticsTasks_.erase(it);
    };
    std::optional<ShortLinkAnalytics> value;
    try {
        value.emplace(co_await result);
    } catch (...) {
        // A failed load must leave the map too, or later requests for the key would join it
        // instead of starting anew.
        forget();
        throw;
    }
    // Reached only on success, so failures are not cached. The value is passed unmoved because it
    // is still returned below.
    if (self) self->analyticsCache_.insert(self->analyticsCache_.makeEntry(*value), key);
    forget();
    co_return std::move(*value);
}

void LinkRepositoryImplementation::handleServicesUpdate(const QList<ShortenerServicePtr> &services) {
    // Subscribes before reloading, so that what the reload publishes is noticed.
    subscribeToServices(services);
    spawn(reloadAll(this), this, "link repository reload");
}

void LinkRepositoryImplementation::subscribeToServices(const QList<ShortenerServicePtr> &services) {
    // Drops the former subscriptions first; a service that stays in the list would otherwise be
    // subscribed twice and cause two rebuilds for each change.
    cancelAll(SubscriptionScope::services);
    for (const auto &service : services) {
        const std::weak_ptr<ShortenerService> weak = service;
        // The value delivered at subscription is the current one, which the
        // list already shows.
        auto subscribed = std::make_shared<bool>(false);
        const auto historySubscription = service->historyPublisher().subscribe(this, [this, subscribed](const auto &) {
            // Queued, so the publisher's callback returns before the rebuild reads every history.
            // Qt discards the queued call if the repository is destroyed first. If two histories
            // change before the event loop runs, two rebuilds follow, and the first already shows
            // both changes.
            if (*subscribed)
                QMetaObject::invokeMethod(
                    this, [this] { rebuildList(); }, Qt::QueuedConnection);
        });
        // Kept apart from the history, so that a change of tags does not regroup the links.
        const auto tagsSubscription = service->tagsPublisher().subscribe(this, [this, subscribed](const auto &) {
            if (*subscribed)
                QMetaObject::invokeMethod(
                    this, [this] { rebuildTags(); }, Qt::QueuedConnection);
        });
        *subscribed = true;
        storeCancellable(
            [weak, historySubscription] {
                if (auto locked = weak.lock()) locked->historyPublisher().unsubscribe(historySubscription);
            },
            SubscriptionScope::services);
        storeCancellable(
            [weak, tagsSubscription] {
                if (auto locked = weak.lock()) locked->tagsPublisher().unsubscribe(tagsSubscription);
            },
            SubscriptionScope::services);
    }
}

void LinkRepositoryImplementation::storeCancellable(Cancellable cancellable, SubscriptionScope scope) {
    cancellables_[scope].push_back(std::move(cancellable));
}

void LinkRepositoryImplementation::cancelAll(SubscriptionScope scope) {
    // Empties the stored list before running it, so a cancellable added meanwhile goes into a
    // fresh list instead of disturbing the loop, and a second call does not run the same ones
    // again.
    auto ended = std::exchange(cancellables_[scope], {});
    for (const auto &cancel : ended) cancel();
}

}  // namespace tessa

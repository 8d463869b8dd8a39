#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/async/shared_task.h"
#include "TessalineKit/async/throttler.h"
#include "TessalineKit/services/analytics_cache.h"
#include "TessalineKit/services/link_list_building.h"
#include "TessalineKit/services/link_repository.h"
#include "platform/clock/clock.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tessa {

class AffiliateRepository;
class ServiceRepository;
class SignalSubject;

// The application's link repository over the services of the service
// repository. It follows the service list, each service's history and tags,
// and the application's refresh signal (the first one is ignored; after it
// a signal refreshes at once, and those within the next 30 seconds give one
// more refresh when they are over).
// Creation rewrites the destination through a matching affiliate account.
// Analytics are kept for 30 seconds, and identical loads running at the same
// time share one service call.
//
// Lives on the main thread; `clock` must outlive it.
class LinkRepositoryImplementation : public LinkRepository {
    Q_OBJECT
public:
    // The minimum time between two refreshes started by the refresh signal.
    static constexpr std::chrono::seconds refreshInterval{30};

    LinkRepositoryImplementation(std::shared_ptr<ServiceRepository> serviceRepo,
                                 std::shared_ptr<AffiliateRepository> affiliateRepo,
                                 std::shared_ptr<SignalSubject> appRefreshSubject, Clock &clock = Clock::system(),
                                 QObject *parent = nullptr);
    ~LinkRepositoryImplementation() override;

    ShortLinkList list() const override { return list_.value(); }
    Publisher<ShortLinkList> &listPublisher() override { return list_; }
    QList<Tag> tags() const override { return tags_.value(); }
    Publisher<QList<Tag>> &tagsPublisher() override { return tags_; }

    QCoro::Task<> reloadHistory() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(ShortLink link, QString destinationURL, QStringList tags) override;
    // The owning service's support; `unsupported(unavailable)` for a link
    // whose service is gone, as no load could succeed for it.
    AnalyticsSupport analyticsSupport(const ShortLink &link) const override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                  QList<AnalyticsContentType> contentTypes) override;
    QCoro::Task<> deleteLink(ShortLink link) override;

    void rebuildList();
    void rebuildTags();

private:
    enum class SubscriptionScope { generic, services };
    // Ends one subscription.
    using Cancellable = std::function<void()>;
    using AnalyticsTask = SharedTask<ShortLinkAnalytics>;

    void handleServicesUpdate(const QList<ShortenerServicePtr> &services);
    void subscribeToServices(const QList<ShortenerServicePtr> &services);
    void storeCancellable(Cancellable cancellable, SubscriptionScope scope);
    void cancelAll(SubscriptionScope scope);
    void handleRefreshSignal();

    static QCoro::Task<> reloadAll(QPointer<LinkRepositoryImplementation> self);
    static QCoro::Task<ShortLink> update(QPointer<LinkRepositoryImplementation> self, ShortenerServicePtr service,
                                         ShortLink link, QString destinationURL, QStringList tags);
    // Reloads the service's tags, quietly, when the link holds a tag not known yet.
    void reloadTagsIfUnknown(const ShortenerServicePtr &service, const ShortLink &link, const char *what);
    static QCoro::Task<ShortLink> create(QPointer<LinkRepositoryImplementation> self, ShortenerServicePtr service,
                                         CreateLinkRequest request);
    static QCoro::Task<ShortLinkAnalytics> load(QPointer<LinkRepositoryImplementation> self, ShortLink link,
                                                TimeframeSelection timeframe, QList<AnalyticsContentType> contentTypes);

    ShortenerServicePtr owner(const Domain &domain) const;

    // Regroups only the days a new history changes.
    LinkListBuilder listBuilder_;
    Published<ShortLinkList> list_{ShortLinkList({})};
    Published<QList<Tag>> tags_;
    std::shared_ptr<ServiceRepository> serviceRepo_;
    std::shared_ptr<AffiliateRepository> affiliateRepo_;
    std::shared_ptr<SignalSubject> appRefreshSubject_;
    std::map<SubscriptionScope, std::vector<Cancellable>> cancellables_;
    AnalyticsCache analyticsCache_;
    std::unordered_map<AnalyticsRequestKey, std::shared_ptr<AnalyticsTask>> analyticsTasks_;
    Throttler<bool> refreshThrottler_;
    bool firstRefreshSignalSeen_ = false;
};

}  // namespace tessa

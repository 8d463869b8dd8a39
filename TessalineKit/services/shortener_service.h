#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/async/worker_result.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/analytics_support.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace tessa {

// One shortening back end as the rest of the system sees it: the link
// service, a connected account of a public provider, a user-defined or
// preset HTTP service, or a read-only history of the previous generation.
//
// `id` is the join key of the whole system: every Domain a service publishes
// carries it as its serviceID, and callers find the service owning a domain
// or a link by comparing the two. It is unique among the services alive at
// the same time; `id`, `name` and `analyticsSupport` never change for the
// life of a service.
//
// The three lists are published values (see Publisher): a subscriber gets the
// current list at once and then every list assigned later, in order,
// synchronously while the assignment runs; it connects with itself as
// context so the subscription ends with it. Lists are replaced whole. The
// Qt properties carry the same lists for bindings, with a change signal after
// each assignment.
//
// Every operation is supplied by each service: one it does not offer either
// completes at once without effect (refreshes, reloads, deletion) or fails
// (GenericError for creating or editing, AnalyticsUnsupportedError naming the
// service for analytics); the protected helpers below give those answers.
// Failures are thrown to the awaiting caller. Parameters are taken by value,
// as the tasks may outlive the caller's arguments.
class ShortenerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QList<tessa::Domain> domains READ domains NOTIFY domainsChanged)
    Q_PROPERTY(QList<tessa::ShortLink> history READ history NOTIFY historyChanged)
    Q_PROPERTY(QList<tessa::Tag> tags READ tags NOTIFY tagsChanged)

public:
    explicit ShortenerService(QObject *parent = nullptr);
    ~ShortenerService() override;

    virtual QString id() const = 0;
    // Shown in lists and in messages.
    virtual QString name() const = 0;
    virtual AnalyticsSupport analyticsSupport() const = 0;

    QList<Domain> domains() const { return domains_.value(); }
    Publisher<QList<Domain>> &domainsPublisher() { return domains_; }
    QList<ShortLink> history() const {
        publishPendingHistory();
        return history_.value();
    }
    Publisher<QList<ShortLink>> &historyPublisher() {
        publishPendingHistory();
        return history_;
    }
    QList<Tag> tags() const { return tags_.value(); }
    Publisher<QList<Tag>> &tagsPublisher() { return tags_; }

    // Fetch the list from the provider and publish it.
    virtual QCoro::Task<> refreshDomains() = 0;
    virtual QCoro::Task<> reloadHistory() = 0;
    virtual QCoro::Task<> reloadTags() = 0;

    // The links of this service matching the text and (when any are given)
    // carrying at least one of the tags, by the service's own matching. The
    // published history is not the result channel.
    virtual QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) = 0;
    // Shortens on the request's domain, which belongs to this service.
    virtual QCoro::Task<ShortLink> createLink(CreateLinkRequest request) = 0;
    // Changes destination and tag names of the link with `linkID`.
    virtual QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) = 0;
    // Clicks of one link over `interval`, bucketed by `unit`, limited to
    // `contentTypes`. Callers get both from a TimeframeSelection.
    virtual QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                          QList<AnalyticsContentType> contentTypes) = 0;
    virtual QCoro::Task<> deleteLink(QString linkID) = 0;

signals:
    void domainsChanged();
    void historyChanged();
    void tagsChanged();

protected:
    // Replace a list and deliver it to its subscribers. A history assigned
    // while a seed is still decoded wins over that seed.
    void setDomains(QList<Domain> domains) { domains_.set(std::move(domains)); }
    void setHistory(QList<ShortLink> history);
    // setHistory(`made()`), on the next turn of the event loop or at the
    // first read of the history before it, whichever comes first: a caller
    // handed a new link does not wait for a long list to be made and
    // delivered, and a read right after still finds the link.
    void setHistoryLater(std::function<QList<ShortLink>()> made);
    void setTags(QList<Tag> tags) { tags_.set(std::move(tags)); }

    // Seeds the history from a cached list (none, or one that does not
    // decode, is an empty history) without writing it back. A large list is
    // decoded on a worker thread, so that a heavy user's start does not wait
    // for it: the history reads empty until it is in, then it is published.
    void seedHistory(const UserDefaultStorage<QList<ShortLink>> &cache);
    // The history to change: waits for a seed still being decoded, so that a
    // change made early is made on top of the whole list.
    QList<ShortLink> settledHistory();

    // Answers of an operation the service does not offer.
    // Completes at once without error.
    static QCoro::Task<> completeWithoutEffect();
    // The search of a service that keeps its whole history here: the links
    // that matchesText() `query` and, when tags are given, that carry one of
    // them.
    QList<ShortLink> matchingHistory(const QString &query, const QList<Tag> &tags) const;
    // The link's destination or short address contains `query` (literally,
    // case-sensitive; an empty query passes all), as its row shows them or
    // as they are stored (an internationalised host in either form).
    static bool matchesText(const ShortLink &link, const QString &query);
    // Fails with GenericError (creating or editing on a service that keeps
    // its links unchanged).
    template <typename T> static QCoro::Task<T> failWithGenericError() {
        return fail<T>(std::make_exception_ptr(GenericError()));
    }
    // Fails with AnalyticsUnsupportedError naming this service.
    QCoro::Task<ShortLinkAnalytics> failAnalyticsUnsupported() const;
    // Throws AnalyticsUnsupportedError naming this service when its analytics
    // support is `unsupported`; for services that offer analytics only on
    // some configurations.
    void requireAnalyticsSupport() const;

    template <typename T> static QCoro::Task<T> fail(std::exception_ptr error) { co_return rethrowAs<T>(error); }

private:
    template <typename T> [[noreturn]] static T rethrowAs(const std::exception_ptr &error) {
        std::rethrow_exception(error);
    }

    Published<QList<Domain>> domains_;
    void publishPendingHistory() const;

    Published<QList<ShortLink>> history_;
    std::function<QList<ShortLink>()> pendingHistory_;
    Published<QList<Tag>> tags_;
    WorkerResult<QList<ShortLink>> seeding_;
};

template <> inline QCoro::Task<> ShortenerService::fail<void>(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

}  // namespace tessa

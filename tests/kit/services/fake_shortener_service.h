#pragma once

#include "TessalineKit/services/shortener_service.h"

#include <QObject>

#include <exception>
#include <map>
#include <optional>
#include <set>

namespace tessa::test {

// Opens the paused operations of a FakeShortenerService.
class FakeServiceGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A scriptable shortener service for tests of repositories and screens.
//
// What the "provider" holds is in remoteDomains / remoteHistory / remoteTags:
// refreshDomains(), reloadHistory() and reloadTags() publish those. An
// operation switched off with setOffered() answers as a service without it
// does: refreshes, reloads and deletion complete without effect; creating
// and editing fail with GenericError. Analytics follow analyticsSupport():
// unsupported fails with AnalyticsUnsupportedError naming the service.
// searchLink() always filters the published history locally.
class FakeShortenerService : public ShortenerService {
public:
    enum class Operation {
        refreshDomains,
        reloadHistory,
        reloadTags,
        searchLink,
        createLink,
        updateLink,
        loadAnalytics,
        deleteLink,
    };

    struct Call {
        Operation operation;
        QStringList arguments;  // texts of the arguments, in order
    };

    FakeShortenerService(
        QString id, QString name,
        AnalyticsSupport support = AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable),
        QObject *parent = nullptr);

    QString id() const override { return id_; }
    QString name() const override { return name_; }
    AnalyticsSupport analyticsSupport() const override { return support_; }

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    QCoro::Task<> deleteLink(QString linkID) override;

    // Publish a list directly, as the service itself would.
    void publishDomains(QList<Domain> domains) { setDomains(std::move(domains)); }
    void publishHistory(QList<ShortLink> history) { setHistory(std::move(history)); }
    void publishTags(QList<Tag> tags) { setTags(std::move(tags)); }

    QList<Domain> remoteDomains;
    QList<ShortLink> remoteHistory;
    QList<Tag> remoteTags;
    // What a supported analytics load returns; an empty result when unset.
    std::optional<ShortLinkAnalytics> analytics;

    void setOffered(Operation operation, bool offered);
    // The next call of `operation` fails with `error` (once).
    void failNext(Operation operation, std::exception_ptr error);
    // Calls of `operation` wait (after being recorded) until resume().
    void pause(Operation operation);
    void resume(Operation operation);

    const QList<Call> &calls() const { return calls_; }
    int callCount(Operation operation) const;

    // A domain of this service: serviceID is the service's id.
    Domain makeDomain(const QString &name, DomainFeatures features = DomainFeatures(15)) const;
    // A link on `domain` with the given id, short address "https://<domain>/<slug>".
    static ShortLink makeLink(const QString &id, const Domain &domain, const QString &slug, const QString &destination,
                              const QDateTime &date, QList<Tag> tags = {});

private:
    // Records the call, waits while paused, then throws a scripted failure.
    QCoro::Task<> enter(Operation operation, QStringList arguments);
    bool offers(Operation operation) const { return !notOffered_.contains(operation); }

    QString id_;
    QString name_;
    AnalyticsSupport support_;
    std::set<Operation> notOffered_;
    std::map<Operation, std::exception_ptr> failures_;
    std::set<Operation> paused_;
    FakeServiceGate gate_;
    QList<Call> calls_;
};

}  // namespace tessa::test

#pragma once

#include "TessalineKit/async/shared_task.h"
#include "TessalineKit/services/rebrandly/rebrandly_token_store.h"
#include "TessalineKit/services/rebrandly/rebrandly_wire_types.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/shortener_service_cache.h"
#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

namespace tessa {

// What a Rebrandly service talks through. Both objects must outlive every
// service and sign-in that uses them (the process's shared ones do).
struct RebrandlyContext {
    platform::HttpClient &http;
    platform::Keychain &keychain;
    // Wall-clock time for token expiry; the system time when empty.
    std::function<QDateTime()> now;
};

// The account needs signing in again: no usable refresh token is stored, or
// Rebrandly refused it.
class RebrandlyReconnectRequiredError : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("rebrandly.error.reconnect"); }
    std::optional<QString> recoverySuggestion() const override {
        return QStringLiteral("rebrandly.error.reconnect.recovery");
    }
};

// The service of one connected Rebrandly account: its active domains, its
// links (all pages), link creation with a custom slug, destination changes
// and a local search. Its access token is refreshed before a call when it
// expires within 10 seconds; concurrent calls share one refresh.
class RebrandlyService : public ShortenerService {
    Q_OBJECT

public:
    // Seeds domains and history from the cache; makes no request.
    RebrandlyService(RebrandlyConfiguration configuration, bool displayUsername, RebrandlyContext context,
                     QObject *parent = nullptr);

    const RebrandlyConfiguration &configuration() const { return configuration_; }
    bool displayUsername() const { return displayUsername_; }
    bool isRefreshingToken() const { return tokenRefresh_.isRunning(); }

    QString id() const override { return configuration_.id; }
    QString name() const override;
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    // Rebrandly domains do not offer deletion here: fails with an error
    // saying so, and the link stays.
    QCoro::Task<> deleteLink(QString linkID) override;

    // Links per page of Rebrandly's link list; a full page asks for the next.
    static constexpr int linkPageSize = 25;

private:
    QDateTime now() const;
    // The stored access token, refreshed first when it is stale or missing.
    QCoro::Task<QString> validAccessToken();
    static QCoro::Task<> refreshAccessToken(QPointer<RebrandlyService> service, QString account,
                                            platform::HttpClient *http, platform::Keychain *keychain,
                                            std::function<QDateTime()> now);

    Domain makeDomain(const RebrandlyDomain &domain) const;
    ShortLink makeLink(const RebrandlyLink &link) const;
    void assignDomains(QList<Domain> domains);
    void assignHistory(QList<ShortLink> history);

    RebrandlyConfiguration configuration_;
    bool displayUsername_;
    RebrandlyContext context_;
    ShortenerServiceCache cache_;
    SharedTask<> tokenRefresh_;
};

}  // namespace tessa

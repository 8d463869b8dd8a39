#pragma once

#include "TessalineKit/services/tinycc/tinycc_account_service.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"

namespace tessa {

// The account of the tinycc-dot-com service: the account's domains, its link
// history, search, creation (with a custom slug), destination changes and a
// link's daily click timeline. Domains and history are kept in the
// service's cache; refreshes are throttled to one per 7200 seconds (domains)
// and one per 3600 seconds (history).
class TinyccDotComService : public TinyccAccountService {
    Q_OBJECT

public:
    using ReadURLsResponse = tinycc_dot_com_wire::ReadURLsResponse;
    using DomainsResponse = tinycc_dot_com_wire::DomainsResponse;
    using ClickStatsResponse = tinycc_dot_com_wire::ClickStatsResponse;

    static constexpr int domainRefreshInterval = 7200;   // seconds
    static constexpr int historyRefreshInterval = 3600;  // seconds

    // Shows the cached domains and history at once; makes no request.
    TinyccDotComService(TinyccDotComConfiguration configuration, bool displayUsername,
                        TinyccServiceEnvironment environment, QObject *parent = nullptr);

    // The request routine of this API ("tinycc-dot-com-api"), also used by
    // the account check.
    template <typename T>
    static QCoro::Task<T> tinyccDotComRequest(QString endpoint, QString user, std::optional<QString> key,
                                              QByteArray method, std::optional<QJsonValue> body = std::nullopt,
                                              platform::HttpClient *http = nullptr) {
        return tinyccAPIRequest<T>(TinyccAPI::tinyccDotCom(http), std::move(endpoint), std::move(user), std::move(key),
                                   std::move(method), std::move(body));
    }

    const TinyccDotComConfiguration &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id; }
    // "tinycc.com (<user>)".
    QString name() const override;
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    // The whole daily timeline the service reports, oldest day first.
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;

private:
    QCoro::Task<QList<tinycc_wire::TinyccURL>> readURLs(QString endpoint) const override;
    // The link on the account's domain of its host; a domain made from the
    // host when the list has none (not added to the list).
    std::optional<ShortLink> link(const tinycc_wire::TinyccURL &url) const override;
    void assignDomains(QList<Domain> domains);

    TinyccDotComConfiguration configuration_;
};

}  // namespace tessa

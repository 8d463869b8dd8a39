#pragma once

#include "TessalineKit/services/tinycc/tinycc_account_service.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"

namespace tessa {

// The account of the first Tinycc service: one fixed domain on tiny.cc,
// links listed, searched, created (with a custom slug) and redirected; no
// tags, no analytics, no deletion. The history is kept in the service's
// cache and fetched at most once per 7200 seconds.
class TinyccService : public TinyccAccountService {
    Q_OBJECT

public:
    using ReadURLsResponse = tinycc_wire::ReadURLsResponse;

    static constexpr int historyRefreshInterval = 7200;  // seconds

    // Shows the cached history at once; makes no request.
    TinyccService(TinyccConfiguration configuration, bool displayUsername, TinyccServiceEnvironment environment,
                  QObject *parent = nullptr);

    const TinyccConfiguration &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id; }
    // "tiny.cc (<user>)", whatever displayUsername says.
    QString name() const override;
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;

private:
    QCoro::Task<QList<tinycc_wire::TinyccURL>> readURLs(QString endpoint) const override;
    std::optional<ShortLink> link(const tinycc_wire::TinyccURL &url) const override;
    Domain domain() const;

    TinyccConfiguration configuration_;
};

}  // namespace tessa

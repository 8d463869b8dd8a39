#pragma once

#include "TessalineKit/container/preview_container.h"
#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/link_service_hosts.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"

#include <QList>
#include <QString>
#include <QStringList>

// The sample data of the preview doubles. Every host lives under a reserved
// example domain, so previews and screenshots never point at a real site.
namespace tessa::sample {

// The link service's own short host.
inline constexpr const char *shortHost = linkServiceShortLinkHost;
// The product's web site.
inline constexpr const char *productSite = "tessaline.example";
// The maker's company.
inline constexpr const char *companyHost = "tessa.example";
// Another app by the same maker.
inline constexpr const char *otherAppHost = "noteboard.example";
inline constexpr const char *otherAppName = "Noteboard";
// The made-up host of the DNS records of the sample custom domains.
inline constexpr const char *dnsHost = "custom.example";

// The link service's sample domain: a fresh id, the short host, custom slugs,
// tags and destination updates (raw value 7), service "tessaline".
Domain linkServiceDomain(StubEnvironment &environment,
                         DomainFeatures features = DomainFeatures::fromList(
                             {DomainFeatures::customSlug, DomainFeatures::tags, DomainFeatures::updateDestination}));

// TXT then CNAME, both for the subdomain "custom" of the DNS host, value "abc".
QList<DNSRecord> dnsRecords();

// An active custom domain with the sample DNS records, custom slugs and tags
// (raw value 3), a fresh id and no display name.
Domain customDomain(StubEnvironment &environment, const QString &name, const QString &serviceID,
                    const QStringList &verificationErrors = {});

// The company host, the product site and the other app's host, in this order.
QList<Domain> customDomains(StubEnvironment &environment);

// Nine links in three day sections (now, a day ago, two days ago), every link
// dated now and on one shared domain with every feature.
ShortLinkList history(StubEnvironment &environment);

// "tag1", "tag2" and "tag3", each with a fresh id.
QList<Tag> tags(StubEnvironment &environment);

// The analytics the link double answers for every link: a timeline of 11
// entries ending now in the timeframe's unit (no clicks by the hour, 100 to
// 600 drawn per entry otherwise), and fixed totals and breakdowns.
ShortLinkAnalytics analytics(TimeframeSelection timeframe, StubEnvironment &environment);

}  // namespace tessa::sample

#include "TessalineKit/container/sample_data.h"

#include "TessalineKit/services/tessaline_service_mapping.h"

#include <QUrl>

#include <algorithm>

namespace tessa::sample {
namespace {

constexpr qint64 daySeconds = 86400;

QString text(const char *latin1) { return QString::fromLatin1(latin1); }

CustomDomainMetadata activeMetadata(const QStringList &verificationErrors) {
    return CustomDomainMetadata(std::nullopt, CustomDomainMetadata::Status::active, dnsRecords(), verificationErrors);
}

struct SampleLink {
    int section;  // 0-based
    QString slug;
    QString destination;
    QStringList tags;
    qint64 clickCount;
    std::optional<QString> title;
};

QList<SampleLink> sampleLinks() {
    const QString otherAppSlug = text(otherAppName).toLower().remove(QLatin1Char(' '));
    return {
        {0,
         "prototype",
         "https://drawboard.example/proto/tessa-line-v5",
         {"prototype", "drawboard"},
         1834,
         QStringLiteral("Tessa Line v5 Prototype")},
        {0,
         "landingpage",
         QStringLiteral("https://%1/").arg(text(productSite)),
         {"landingpage"},
         3213,
         QStringLiteral("Tessa Line")},
        {1,
         "newsong",
         "https://tunestream.example/track/7f3kq2",
         {"music"},
         745,
         QStringLiteral("Midnight Tram \u2013 The Lantern Sisters")},
        {1, "dashboard", "https://usagemetrics.example/reports/weekly-active", {"tools"}, 934, std::nullopt},
        {1, "survey", "https://formfill.example/f/tessa-line-survey", {"linkinbio"}, 304, std::nullopt},
        {2,
         "linkinbio",
         "https://amazon.example/dp/B0EXAMPLE01",
         {"affiliate", "amazon"},
         4302,
         QStringLiteral("Ember Pour-Over Kettle")},
        {2,
         otherAppSlug,
         QStringLiteral("https://%1/invite/tessa").arg(text(otherAppHost)),
         {"chirper", "post"},
         6934,
         text(otherAppName)},
        {2,
         "jobad",
         QStringLiteral("https://%1/careers").arg(text(companyHost)),
         {"worknet", "post"},
         8596,
         QStringLiteral("Tessa Labs | Careers")},
        {2,
         "pitchdeck",
         "https://officesuite.example/slides/d/pitch-2026",
         {"client", "pitch", "slides"},
         54,
         std::nullopt},
    };
}

struct TimelineShape {
    TimeUnit unit;
    qint64 stepSeconds;
};

TimelineShape timelineShape(TimeframeSelection timeframe) {
    switch (timeframe.value()) {
    case TimeframeSelection::lastDay: return {TimeUnit::hour, 3600};
    case TimeframeSelection::lastWeek:
    case TimeframeSelection::lastMonth: return {TimeUnit::day, daySeconds};
    case TimeframeSelection::lastQuarter: return {TimeUnit::week, 7 * daySeconds};
    case TimeframeSelection::lastYear:
    case TimeframeSelection::allTime:
    case TimeframeSelection::more: break;
    }
    // A twelfth of 365.2425 days.
    return {TimeUnit::month, 2629746};
}

}  // namespace

Domain linkServiceDomain(StubEnvironment &environment, DomainFeatures features) {
    return Domain(environment.freshId(), text(shortHost), features, text(tessaline::serviceID), std::nullopt,
                  std::nullopt);
}

QList<DNSRecord> dnsRecords() {
    const DNSRecord::Name name(text(dnsHost), QStringLiteral("custom"));
    return {DNSRecord(name, QStringLiteral("TXT"), QStringLiteral("abc")),
            DNSRecord(name, QStringLiteral("CNAME"), QStringLiteral("abc"))};
}

Domain customDomain(StubEnvironment &environment, const QString &name, const QString &serviceID,
                    const QStringList &verificationErrors) {
    return Domain(environment.freshId(), name, DomainFeatures::customSlug.united(DomainFeatures::tags), serviceID,
                  activeMetadata(verificationErrors), std::nullopt);
}

QList<Domain> customDomains(StubEnvironment &environment) {
    QList<Domain> domains;
    domains << customDomain(environment, text(companyHost), text(companyHost));
    domains << customDomain(environment, text(productSite), text(productSite));
    domains << customDomain(environment, text(otherAppHost), text(productSite));
    return domains;
}

ShortLinkList history(StubEnvironment &environment) {
    const QDateTime now = environment.now();
    const Domain domain = linkServiceDomain(
        environment, DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags,
                                               DomainFeatures::updateDestination, DomainFeatures::linkDeletion}));
    QList<ShortLinkList::Section> sections;
    for (int day = 0; day < 3; ++day)
        sections << ShortLinkList::Section(environment.freshId(), now.addSecs(-day * daySeconds), {});

    const QList<SampleLink> links = sampleLinks();
    for (const SampleLink &sample : links) {
        QList<Tag> tags;
        for (const QString &name : sample.tags) tags << Tag(name, name);
        const QUrl shortURL(QStringLiteral("https://%1/%2").arg(text(shortHost), sample.slug));
        ShortLinkList::Section &section = sections[sample.section];
        QList<ShortLink> sectionLinks = section.links();
        sectionLinks << ShortLink(environment.freshId(), shortURL, QUrl(sample.destination), domain, sample.slug, now,
                                  tags, sample.clickCount, sample.title);
        section.setLinks(sectionLinks);
    }
    return ShortLinkList(sections);
}

QList<Tag> tags(StubEnvironment &environment) {
    QList<Tag> tags;
    for (const char *name : {"tag1", "tag2", "tag3"}) tags << Tag(environment.freshId(), text(name));
    return tags;
}

ShortLinkAnalytics analytics(TimeframeSelection timeframe, StubEnvironment &environment) {
    const TimelineShape shape = timelineShape(timeframe);
    const QDateTime now = environment.now();
    QList<ShortLinkAnalytics::Timeline::Entry> entries;
    for (int k = 0; k <= 10; ++k) {
        const QString id = environment.freshId();
        const qint64 clicks = shape.unit == TimeUnit::hour ? 0 : environment.uniform(100, 600);
        entries << ShortLinkAnalytics::Timeline::Entry(id, now.addSecs(-k * shape.stepSeconds), clicks);
    }
    // Oldest first.
    std::reverse(entries.begin(), entries.end());

    using A = ShortLinkAnalytics;
    return A(2734, A::Timeline(shape.unit, entries),
             {A::Country(QStringLiteral("us"), 1124), A::Country(QStringLiteral("de"), 932),
              A::Country(QStringLiteral("es"), 413), A::Country(QStringLiteral("gb"), 265)},
             {A::Region(QStringLiteral("California"), 237), A::Region(QStringLiteral("Virginia"), 184),
              A::Region(QStringLiteral("Land Berlin"), 95), A::Region(QStringLiteral("\u00CEle-de-France"), 66)},
             {A::Device(QStringLiteral("Mobile"), 1733), A::Device(QStringLiteral("Desktop"), 1001)},
             {A::Referer(QStringLiteral("l.photogram.example"), 1257),
              A::Referer(QStringLiteral("t.chatwave.example"), 247), A::Referer(QStringLiteral("vidtube.example"), 124),
              A::Referer(QStringLiteral("lm.facenet.example"), 66)});
}

}  // namespace tessa::sample

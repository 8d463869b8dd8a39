#pragma once

// A history of generated links in memory, for the history benchmarks.

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/link_repository.h"

#include <QStringMatcher>

#include <algorithm>
#include <random>
#include <vector>

namespace tessa::bench {

// A history in memory whose search answers at once.
class MemoryLinkRepository : public LinkRepository {
public:
    explicit MemoryLinkRepository(ShortLinkList list) : list_(std::move(list)) {}

    ShortLinkList list() const override { return list_.value(); }
    Publisher<ShortLinkList> &listPublisher() override { return list_; }
    QList<Tag> tags() const override { return {}; }
    Publisher<QList<Tag>> &tagsPublisher() override { return tags_; }

    QCoro::Task<> reloadHistory() override { co_return; }
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag>) override {
        const QStringMatcher matcher(query);
        QList<ShortLink> found;
        const ShortLinkList history = list_.value();
        for (const auto &section : history.sections())
            for (const ShortLink &link : section.links())
                if (matcher.indexIn(link.destinationURLText()) >= 0) found.append(link);
        co_return found;
    }
    QCoro::Task<ShortLink> createLink(CreateLinkRequest) override { throw GenericError(); }
    QCoro::Task<ShortLink> updateLink(ShortLink, QString, QStringList) override { throw GenericError(); }
    AnalyticsSupport analyticsSupport(const ShortLink &) const override {
        return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink, TimeframeSelection, QList<AnalyticsContentType>) override {
        throw GenericError();
    }
    QCoro::Task<> deleteLink(ShortLink) override { co_return; }

private:
    Published<ShortLinkList> list_;
    Published<QList<Tag>> tags_;
};

// `total` links over two years, newest first, in day sections.
inline ShortLinkList makeHistory(int total) {
    std::mt19937_64 random(42);
    const QDateTime end(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    std::uniform_int_distribution<qint64> age(0, qint64(2) * 365 * 24 * 3600);
    std::vector<qint64> ages;
    for (int i = 0; i < total; ++i) ages.push_back(age(random));
    std::sort(ages.begin(), ages.end());
    const Domain domain(QStringLiteral("d"), QStringLiteral("s.test"), DomainFeatures(15), QStringLiteral("service"),
                        std::nullopt, std::nullopt);
    QList<ShortLinkList::Section> sections;
    QList<ShortLink> day;
    QDate current;
    auto close = [&] {
        if (!day.isEmpty()) sections << ShortLinkList::Section(current.toString(Qt::ISODate), day.first().date(), day);
        day.clear();
    };
    for (int i = 0; i < total; ++i) {
        const QDateTime date = end.addSecs(-ages[std::size_t(i)]);
        if (date.date() != current) {
            close();
            current = date.date();
        }
        const QString slug = QStringLiteral("l%1").arg(i);
        day << ShortLink(QString::number(i), QUrl(QStringLiteral("https://s.test/") + slug),
                         QUrl(QStringLiteral("https://example.org/article/%1").arg(i)), domain, slug, date, {},
                         i % 7 ? std::optional<qint64>(i) : std::nullopt, std::nullopt);
    }
    close();
    return ShortLinkList(sections);
}

}  // namespace tessa::bench

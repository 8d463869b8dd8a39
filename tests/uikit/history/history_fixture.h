#pragma once

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "kit/support/fixed_link_repository.h"
#include "platform/clock/clock.h"
#include "uikit/links/links_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>
#include <optional>

namespace tessa::test {

// A link on `domain` dated `daysAgo` days before a fixed day.
inline ShortLink historyLink(const QString &id, const QString &slug, int daysAgo = 0,
                             const Domain &domain = tagsDomain(), QList<Tag> tags = {},
                             std::optional<qint64> clickCount = std::nullopt,
                             const QString &destination = QStringLiteral("https://example.com/"), int minutes = 0) {
    const QDateTime date =
        QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC).addDays(-daysAgo).addSecs(-60 * minutes);
    return ShortLink(id, QUrl(QStringLiteral("https://") + domain.name() + "/" + slug), QUrl(destination + slug),
                     domain, slug, date, std::move(tags), clickCount, std::nullopt);
}

// The day `daysAgo` days before the fixed day, holding `links`.
inline ShortLinkList::Section day(int daysAgo, QList<ShortLink> links) {
    const QDateTime date = QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC).addDays(-daysAgo);
    return ShortLinkList::Section(date.date().toString(QStringLiteral("yyyy-M-d")), date, std::move(links));
}

// Day sections of the links, each link in the section of its date.
inline ShortLinkList sectioned(const QList<QList<ShortLink>> &days) {
    QList<ShortLinkList::Section> sections;
    for (const QList<ShortLink> &links : days)
        sections << day(links.isEmpty() ? 0 : int(links.first().date().daysTo(day(0, {}).date())), links);
    return ShortLinkList(sections);
}

// A link repository whose searches wait until the test answers them, one by
// one, and whose reload may fail.
class SearchableLinkRepository : public FixedLinkRepository {
public:
    struct Search {
        QString query;
        QList<Tag> tags;
        std::optional<QList<ShortLink>> results;
        std::exception_ptr error;
        bool answered = false;
    };

    QList<std::shared_ptr<Search>> searches;
    std::exception_ptr reloadError;
    int reloads = 0;

    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override {
        auto search = std::make_shared<Search>(Search{query, tags, std::nullopt, nullptr, false});
        searches.append(search);
        while (!search->answered) co_await qCoro(&answered_, &SignalSubject::sent);
        if (search->error) std::rethrow_exception(search->error);
        co_return *search->results;
    }
    QCoro::Task<> reloadHistory() override {
        ++reloads;
        if (reloadError) std::rethrow_exception(reloadError);
        co_return;
    }

    // Answers search `index` with `results`, then lets the loop deliver it.
    void answer(int index, QList<ShortLink> results) {
        searches[index]->results = std::move(results);
        searches[index]->answered = true;
        answered_.send();
        QCoreApplication::processEvents();
    }
    void fail(int index, std::exception_ptr error) {
        searches[index]->error = std::move(error);
        searches[index]->answered = true;
        answered_.send();
        QCoreApplication::processEvents();
    }
    // Fails every search still waiting. One left waiting when the test ends
    // would stay suspended for good, holding this repository.
    void failUnanswered() {
        for (const auto &search : std::as_const(searches)) {
            if (search->answered) continue;
            search->error = std::make_exception_ptr(GenericError());
            search->answered = true;
        }
        answered_.send();
    }

private:
    SignalSubject answered_;
};

// The history screens' container: signed out, no services, the link
// repository above, and a fake clock for the search throttle.
struct HistoryFixture : ScreenFixture<SearchableLinkRepository> {
    HistoryFixture() : ScreenFixture({tagsDomain(), plainDomain()}, std::make_shared<ServicesRepositoryStub>()) {}
    ~HistoryFixture() { links->failUnanswered(); }

    FakeClock clock;
};

}  // namespace tessa::test

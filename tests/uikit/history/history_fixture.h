#pragma once

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/analytics.h"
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

private:
    SignalSubject answered_;
};

// A container over doubles for the history screens: a signed-out account,
// no services, the link repository above, a fake clock for the search
// throttle, and recorded usage events.
struct HistoryFixture {
    HistoryFixture()
        : auth(std::make_shared<AuthRepositoryStub>()),
          services(std::make_shared<ServicesRepositoryStub>()),
          links(std::make_shared<SearchableLinkRepository>()),
          domains(std::make_shared<AccountDomainRepository>(QList<Domain>{tagsDomain(), plainDomain()}, *auth)),
          validator(std::make_shared<LinkValidator>(domains)),
          pasteboard(std::make_shared<PasteboardProvider>(validator, &clipboard)),
          container(auth, services, domains, links, pasteboard, validator, nullptr, nullptr, nullptr, nullptr),
          analytics(std::make_shared<RecordingAnalytics>()) {
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~HistoryFixture() { Analytics::resetForTesting(); }

    platform::MemoryClipboard clipboard;
    FakeClock clock;
    std::shared_ptr<AuthRepositoryStub> auth;
    std::shared_ptr<ServicesRepositoryStub> services;
    std::shared_ptr<SearchableLinkRepository> links;
    std::shared_ptr<AccountDomainRepository> domains;
    std::shared_ptr<LinkValidator> validator;
    std::shared_ptr<PasteboardProvider> pasteboard;
    DependencyContainer container;
    std::shared_ptr<RecordingAnalytics> analytics;
};

// Lets queued deliveries run.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tessa::test

#pragma once

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "uikit/history/history_fixture.h"

#include <QCoreApplication>
#include <QHash>
#include <QCoro/QCoroSignal>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessa::test {

inline Domain deletableDomain() {
    return linkDomain("del.example", DomainFeatures::fromList({DomainFeatures::tags, DomainFeatures::linkDeletion}),
                      "tessaline");
}

// Analytics with a timeline of `days` daily entries (clicks i % 7 on day i),
// the countries given, and one device, region and referrer.
inline ShortLinkAnalytics sampleAnalytics(qint64 clickCount, int days = 3, QList<QString> countries = {"DE", "US"}) {
    using A = ShortLinkAnalytics;
    QList<A::Timeline::Entry> entries;
    const QDateTime start(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < days; ++i) entries.append(A::Timeline::Entry(QString::number(i), start.addDays(i), i % 7));
    QList<A::Country> countryList;
    qint64 clicks = 1000;
    for (const QString &code : countries) countryList.append(A::Country(code, clicks--));
    return A(clickCount, A::Timeline(TimeUnit::day, entries), countryList, {A::Region("Bavaria", 4)},
             {A::Device("Mobile", 3)}, {A::Referer("news.example", 2)});
}

// A link repository whose analytics support the test chooses per link (by
// id) and whose analytics loads wait until the test answers them, in any
// order.
class AnalyticsLinkRepository : public FixedLinkRepository {
public:
    struct Load {
        QString linkID;
        TimeframeSelection timeframe;
        QList<AnalyticsContentType> contentTypes;
        std::optional<ShortLinkAnalytics> result;
        std::exception_ptr error;
        bool answered = false;
    };

    QHash<QString, AnalyticsSupport> supports;
    QList<std::shared_ptr<Load>> loads;
    // Answers every load at once with this, when set.
    std::optional<ShortLinkAnalytics> immediate;

    AnalyticsSupport analyticsSupport(const ShortLink &link) const override {
        return supports.value(link.id(), AnalyticsSupport::timelineSelection(allAnalyticsContentTypes()));
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                  QList<AnalyticsContentType> contentTypes) override {
        if (immediate) co_return *immediate;
        auto load = std::make_shared<Load>(Load{link.id(), timeframe, contentTypes, std::nullopt, nullptr, false});
        loads.append(load);
        made_.append(load);
        while (!load->answered) co_await qCoro(&answered_, &SignalSubject::sent);
        if (load->error) std::rethrow_exception(load->error);
        co_return *load->result;
    }

    // Answers load `index`, then lets the loop deliver it.
    void answer(int index, ShortLinkAnalytics result) {
        loads[index]->result = std::move(result);
        loads[index]->answered = true;
        answered_.send();
        settleEvents();
    }
    void fail(int index, std::exception_ptr error) {
        loads[index]->error = std::move(error);
        loads[index]->answered = true;
        answered_.send();
        settleEvents();
    }
    // Fails every load still waiting, also those a test dropped from
    // `loads`. One left waiting when the test ends would stay suspended for
    // good, holding this repository.
    void failUnanswered() {
        for (const auto &load : std::as_const(made_)) {
            if (load->answered) continue;
            load->error = std::make_exception_ptr(GenericError());
            load->answered = true;
        }
        answered_.send();
    }

private:
    SignalSubject answered_;
    QList<std::shared_ptr<Load>> made_;
};

// The detail screens' container: the analytics repository above, a fake
// clock for the history list.
struct DetailFixture : ScreenFixture<AnalyticsLinkRepository> {
    DetailFixture() : ScreenFixture({tagsDomain(), plainDomain()}, std::make_shared<ServicesRepositoryStub>()) {}
    ~DetailFixture() { links->failUnanswered(); }

    FakeClock clock;
};

}  // namespace tessa::test

#include "TessalineKit/services/link_list_building.h"

#include "kit/services/fake_shortener_service.h"
#include "kit/services/link_test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

namespace tessa {
namespace {

using test::FakeShortenerService;

QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

std::shared_ptr<FakeShortenerService> serviceWith(const QString &id, const QList<QDateTime> &dates) {
    auto service = std::make_shared<FakeShortenerService>(id, id.toUpper());
    const Domain domain = service->makeDomain(id + QStringLiteral(".test"));
    QList<ShortLink> links;
    for (const QDateTime &date : dates)
        links.append(FakeShortenerService::makeLink(id + QString::number(links.size()), domain, QStringLiteral("s"),
                                                    QStringLiteral("https://example.org/"), date));
    service->publishHistory(links);
    return service;
}

std::map<QString, QString> sectionOfEachLink(const ShortLinkList &list) {
    std::map<QString, QString> sections;
    for (const auto &section : list.sections())
        for (const auto &link : section.links()) sections[link.id()] = section.id();
    return sections;
}

TEST(MakeListTest, MergesServicesIntoDaySectionsNewestFirst) {
    test::TimeZoneScope zone("Europe/Berlin");
    // 1 March 10:00 and 2 March 09:00 local; 1 March 12:00 and another 10:00.
    auto first = serviceWith("one", {utc("2024-03-01T09:00:00Z"), utc("2024-03-02T08:00:00Z")});
    auto second = serviceWith("two", {utc("2024-03-01T11:00:00Z"), utc("2024-03-01T09:00:00Z")});

    const ShortLinkList list = makeList(QList<ShortenerServicePtr>{first, second});

    ASSERT_EQ(list.sections().size(), 2);
    EXPECT_EQ(list.sections()[0].id(), "2024-3-2");
    EXPECT_EQ(list.sections()[0].links().size(), 1);
    const auto &march1 = list.sections()[1];
    EXPECT_EQ(march1.id(), "2024-3-1");
    QStringList ids;
    for (const auto &link : march1.links()) ids << link.id();
    // Equal dates keep service order.
    EXPECT_EQ(ids, QStringList({"two0", "one0", "two1"}));
    // The date of the first link in service order, not the newest.
    EXPECT_EQ(march1.date(), first->history()[0].date());
}

TEST(MakeListTest, EmptyServicesGiveNothing) {
    EXPECT_TRUE(makeList(QList<ShortenerServicePtr>{}).sections().isEmpty());
    EXPECT_TRUE(makeTags(QList<ShortenerServicePtr>{}).isEmpty());
    auto empty = std::make_shared<FakeShortenerService>("e", "E");
    EXPECT_TRUE(makeList(QList<ShortenerServicePtr>{empty}).sections().isEmpty());
}

TEST(MakeListTest, TagsAreConcatenatedWithDuplicates) {
    auto first = std::make_shared<FakeShortenerService>("a", "A");
    auto second = std::make_shared<FakeShortenerService>("b", "B");
    first->publishTags({Tag(std::nullopt, "work"), Tag("1", "home")});
    second->publishTags({Tag(std::nullopt, "work")});
    EXPECT_EQ(makeTags(QList<ShortenerServicePtr>{first, second}),
              QList<Tag>({Tag(std::nullopt, "work"), Tag("1", "home"), Tag(std::nullopt, "work")}));
}

// Local midnight and the days of a clock change, where a day lasts 23 or 25
// hours.
TEST(MakeListTest, DayBoundariesFollowTheLocalZone) {
    struct Case {
        const char *zone;
        const char *instant;
        const char *section;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-01T22:59:59Z", "2024-3-1"},
        {"Europe/Berlin", "2024-03-01T23:00:00Z", "2024-3-2"},  // local midnight
        {"America/New_York", "2024-03-01T23:00:00Z", "2024-3-1"},
        {"Europe/Berlin", "2024-03-30T22:59:59Z", "2024-3-30"},
        {"Europe/Berlin", "2024-03-30T23:30:00Z", "2024-3-31"},  // 23-hour day
        {"Europe/Berlin", "2024-03-31T21:59:59Z", "2024-3-31"},
        {"Europe/Berlin", "2024-03-31T22:00:00Z", "2024-4-1"},
        {"Europe/Berlin", "2024-10-26T22:00:00Z", "2024-10-27"},  // 25-hour day
        {"Europe/Berlin", "2024-10-27T22:59:59Z", "2024-10-27"},
        {"Europe/Berlin", "2024-10-27T23:00:00Z", "2024-10-28"},
        {"Asia/Kolkata", "2024-03-01T18:29:59Z", "2024-3-1"},
        {"Asia/Kolkata", "2024-03-01T18:30:00Z", "2024-3-2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
        test::TimeZoneScope zone(c.zone);
        // Neighbours on both sides, so a remembered day is reused.
        auto service = serviceWith("s", {utc(c.instant).addSecs(-3600), utc(c.instant), utc(c.instant).addSecs(3600)});
        const auto sections = sectionOfEachLink(makeList(QList<ShortenerServicePtr>{service}));
        EXPECT_EQ(sections.at("s1"), QString::fromLatin1(c.section));
        EXPECT_EQ(sectionID(utc(c.instant)), QString::fromLatin1(c.section));
    }
}

// Every link lands in the section of its own local day, whatever the order
// the services report them in, also across clock changes and in zones whose
// offsets are not whole hours.
TEST(MakeListTest, SweepAcrossClockChangesMatchesLocalDays) {
    for (const char *name : {"Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata"}) {
        SCOPED_TRACE(name);
        test::TimeZoneScope zone(name);
        QList<QDateTime> dates;
        for (const char *start : {"2024-03-29T00:00:00Z", "2024-04-05T00:00:00Z", "2024-10-25T00:00:00Z"})
            for (int minutes = 0; minutes < 5 * 24 * 60; minutes += 13) dates.append(utc(start).addSecs(minutes * 60));
        std::mt19937 random(7);
        std::shuffle(dates.begin(), dates.end(), random);
        const qsizetype third = dates.size() / 3;
        auto a = serviceWith("a", dates.mid(0, third));
        auto b = serviceWith("b", dates.mid(third, third));
        auto c = serviceWith("c", dates.mid(2 * third));

        const ShortLinkList list = makeList(QList<ShortenerServicePtr>{a, b, c});

        EXPECT_EQ(list.linkCount(), dates.size());
        QDateTime previousSection;
        for (const auto &section : list.sections()) {
            if (previousSection.isValid()) {
                EXPECT_LT(section.date(), previousSection);
            }
            previousSection = section.date();
            for (qsizetype i = 0; i < section.links().size(); ++i) {
                const ShortLink &link = section.links()[i];
                const QDate day = link.date().toLocalTime().date();
                ASSERT_EQ(section.id(), QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()));
                if (i > 0) {
                    EXPECT_GE(section.links()[i - 1].date(), link.date());
                }
            }
        }
    }
}


// LinkListBuilder

ShortLink linkOn(const std::shared_ptr<FakeShortenerService> &service, const QString &id, const QDateTime &date,
                 const QString &slug = QStringLiteral("s")) {
    return FakeShortenerService::makeLink(id, service->makeDomain(service->id() + QStringLiteral(".test")), slug,
                                          QStringLiteral("https://example.org/"), date);
}

// Each link is in the section of its own local date, and each date has one
// section.
void expectOneSectionPerLocalDay(const ShortLinkList &list) {
    QSet<QString> ids;
    for (const auto &section : list.sections()) {
        EXPECT_FALSE(ids.contains(section.id())) << section.id().toStdString();
        ids.insert(section.id());
        for (const auto &link : section.links())
            EXPECT_EQ(section.id(), sectionID(link.date())) << link.date().toString(Qt::ISODate).toStdString();
    }
}

// Where the clock goes back at midnight, a day has two midnights: the links
// of its first hour belong to it, not to the day before nor to a day of
// their own. Links met in any order; the builder both ways.
TEST(MakeListTest, MidnightThatRepeatsStartsTheDayOnce) {
    struct Case {
        const char *zone;
        const char *firstMidnight;  // of the day whose midnight repeats
    };
    const Case cases[] = {
        {"America/Havana", "2024-11-03T04:00:00Z"},
        {"Atlantic/Azores", "2024-10-27T00:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        test::TimeZoneScope zone(c.zone);
        const QDateTime midnight = utc(c.firstMidnight);
        ASSERT_EQ(sectionID(midnight), sectionID(midnight.addSecs(3600)));
        ASSERT_NE(sectionID(midnight), sectionID(midnight.addSecs(-1)));
        // Every 7 minutes from a day before to a day after, and the first
        // minute itself, shuffled over two services.
        QList<QDateTime> dates{midnight};
        for (int minutes = -24 * 60; minutes < 2 * 24 * 60; minutes += 7) dates.append(midnight.addSecs(minutes * 60));
        std::mt19937 random(3);
        std::shuffle(dates.begin(), dates.end(), random);
        auto a = serviceWith("a", dates.mid(0, dates.size() / 2));
        auto b = serviceWith("b", dates.mid(dates.size() / 2));
        const QList<ShortenerServicePtr> all{a, b};

        const ShortLinkList list = makeList(all);
        EXPECT_EQ(list.linkCount(), dates.size());
        EXPECT_EQ(list.sections().size(), 3);
        expectOneSectionPerLocalDay(list);

        // The builder meets the days as links arrive: the day before first,
        // then a link of the repeated hour, then the rest.
        auto arriving = std::make_shared<FakeShortenerService>("c", "C");
        const QList<ShortenerServicePtr> growing{arriving};
        LinkListBuilder builder;
        QList<ShortLink> links;
        const QDateTime arrivals[] = {midnight.addSecs(-600), midnight.addSecs(1200), midnight.addSecs(5400),
                                      midnight.addSecs(60)};
        for (const QDateTime &date : arrivals) {
            links.prepend(linkOn(arriving, QString::number(links.size()), date));
            arriving->publishHistory(links);
            const ShortLinkList built = builder.build(growing);
            expectOneSectionPerLocalDay(built);
            EXPECT_EQ(built.sections(), makeList(growing).sections());
        }
        EXPECT_EQ(builder.build(growing).sections().size(), 2);
    }
}

// Each change of the histories built both ways: the builder's list equals
// makeList's, reached by the build expected.
TEST(LinkListBuilderTest, ChangedHistoriesGiveMakeListsResult) {
    using Build = LinkListBuilder::Build;
    using Services = QList<std::shared_ptr<FakeShortenerService>>;
    struct Case {
        const char *name;
        std::function<void(Services &)> change;
        Build build;
    };
    // Day-spread histories, newest first, one with a link without a date.
    const QDateTime start = utc("2024-03-20T10:00:00Z");
    const auto history = [&](const std::shared_ptr<FakeShortenerService> &service, int count) {
        QList<ShortLink> links;
        for (int i = 0; i < count; ++i)
            links.append(linkOn(service, service->id() + QString::number(i), start.addSecs(-i * 7 * 3600)));
        return links;
    };
    const auto prepend = [](Services &s, int k, const ShortLink &link) {
        QList<ShortLink> links = s[k]->history();
        links.prepend(link);
        s[k]->publishHistory(links);
    };
    const Case cases[] = {
        {"a link added at the front, on the newest day",
         [&](Services &s) { prepend(s, 0, linkOn(s[0], "new", start.addSecs(60))); }, Build::incremental},
        {"a link added at the front, on a new day",
         [&](Services &s) { prepend(s, 1, linkOn(s[1], "new", start.addDays(3))); }, Build::incremental},
        {"a link on an older day, inside a history",
         [&](Services &s) {
             QList<ShortLink> links = s[0]->history();
             links.insert(20, linkOn(s[0], "old", start.addDays(-5).addSecs(17)));
             s[0]->publishHistory(links);
         },
         Build::incremental},
        {"a link added at the end of a history, on the day of another service's newest",
         [&](Services &s) {
             QList<ShortLink> links = s[1]->history();
             links.append(linkOn(s[1], "late", s[0]->history().first().date().addSecs(5)));
             s[1]->publishHistory(links);
         },
         Build::incremental},
        {"a link edited in place",
         [&](Services &s) {
             QList<ShortLink> links = s[0]->history();
             links[7].setTags({Tag("t", "work")});
             s[0]->publishHistory(links);
         },
         Build::incremental},
        {"a link moved to another day",
         [&](Services &s) {
             QList<ShortLink> links = s[1]->history();
             links[3] = linkOn(s[1], links[3].id(), start.addDays(-30));
             s[1]->publishHistory(links);
         },
         Build::incremental},
        {"a link deleted",
         [&](Services &s) {
             QList<ShortLink> links = s[0]->history();
             links.removeAt(11);
             s[0]->publishHistory(links);
         },
         Build::incremental},
        {"the oldest link of a history deleted",
         [&](Services &s) {
             QList<ShortLink> links = s[2]->history();
             links.removeLast();
             s[2]->publishHistory(links);
         },
         Build::incremental},
        {"a link without a date added", [&](Services &s) { prepend(s, 1, linkOn(s[1], "undated", QDateTime())); },
         Build::incremental},
        {"the link without a date deleted",
         [&](Services &s) {
             QList<ShortLink> links = s[2]->history();
             links.removeFirst();
             s[2]->publishHistory(links);
         },
         Build::incremental},
        {"the first link of a day in service order deleted, its section's date changes",
         [&](Services &s) {
             QList<ShortLink> links = s[0]->history();
             links.removeFirst();
             s[0]->publishHistory(links);
         },
         Build::incremental},
        {"the same links in a list of their own",
         [&](Services &s) {
             const QList<ShortLink> links = s[0]->history();
             s[0]->publishHistory(QList<ShortLink>(links.cbegin(), links.cend()));
         },
         Build::unchanged},
        {"equal links read again", [&](Services &s) { s[1]->publishHistory(history(s[1], 40)); }, Build::full},
        {"a service added",
         [&](Services &s) {
             auto added = std::make_shared<FakeShortenerService>("d", "D");
             added->publishHistory(history(added, 5));
             s.append(added);
         },
         Build::full},
        {"a service removed", [&](Services &s) { s.removeAt(1); }, Build::full},
        {"most of a history replaced", [&](Services &s) { s[0]->publishHistory(history(s[0], 3)); }, Build::full},
    };
    for (const char *zone : {"Europe/Berlin", "Australia/Lord_Howe", "UTC"}) {
        test::TimeZoneScope scope(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            Services services;
            for (const char *id : {"a", "b", "c"}) services.append(std::make_shared<FakeShortenerService>(id, id));
            services[0]->publishHistory(history(services[0], 60));
            services[1]->publishHistory(history(services[1], 40));
            QList<ShortLink> third = history(services[2], 30);
            third.prepend(linkOn(services[2], "undated", QDateTime()));
            services[2]->publishHistory(third);
            const auto all = [&services] { return QList<ShortenerServicePtr>(services.begin(), services.end()); };
            LinkListBuilder builder;
            ASSERT_EQ(builder.build(all()).sections(), makeList(all()).sections());

            c.change(services);
            const ShortLinkList built = builder.build(all());

            EXPECT_EQ(builder.lastBuild(), c.build);
            EXPECT_EQ(built.sections(), makeList(all()).sections());
        }
    }
}

// Long runs of random changes, the list compared with makeList's after
// each, in a zone with clock changes; most builds are incremental.
TEST(LinkListBuilderTest, RandomChangesKeepMatchingMakeList) {
    test::TimeZoneScope scope("Europe/Berlin");
    std::mt19937 random(11);
    const QDateTime start = utc("2024-10-20T00:00:00Z");
    // Within two weeks around a clock change, some links sharing an instant.
    const auto randomDate = [&]() -> QDateTime {
        if (random() % 25 == 0) return QDateTime();
        return start.addSecs(qint64(random() % (14 * 24 * 4)) * 15 * 60);
    };
    QList<std::shared_ptr<FakeShortenerService>> services;
    for (const char *id : {"a", "b", "c"}) {
        auto service = std::make_shared<FakeShortenerService>(id, id);
        QList<ShortLink> links;
        for (int i = 0; i < 150; ++i) links.append(linkOn(service, QString::number(i), randomDate()));
        service->publishHistory(links);
        services.append(service);
    }
    const QList<ShortenerServicePtr> all(services.begin(), services.end());
    LinkListBuilder builder;
    int next = 1000, incremental = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const auto &service = services[qsizetype(random() % 3)];
        QList<ShortLink> links = service->history();
        const qsizetype at = links.isEmpty() ? 0 : qsizetype(random() % std::size_t(links.size()));
        switch (random() % 4) {
        case 0: links.prepend(linkOn(service, QString::number(next++), randomDate())); break;
        case 1: links.insert(at, linkOn(service, QString::number(next++), randomDate())); break;
        case 2:
            if (!links.isEmpty()) links.removeAt(at);
            break;
        case 3:
            if (!links.isEmpty()) links[at] = linkOn(service, links[at].id(), randomDate(), QStringLiteral("edited"));
            break;
        }
        service->publishHistory(links);
        const ShortLinkList built = builder.build(all);
        ASSERT_EQ(built.sections(), makeList(all).sections());
        if (builder.lastBuild() == LinkListBuilder::Build::incremental) ++incremental;
    }
    EXPECT_GT(incremental, 300);
}

// The days are worked out again in the zone the system is in now.
TEST(LinkListBuilderTest, ZoneChangeGroupsAgain) {
    std::optional<test::TimeZoneScope> scope(std::in_place, "Europe/Berlin");
    // Two days in Berlin, one in New York.
    QList<QDateTime> dates;
    for (int i = 0; i < 10; ++i) dates.append(utc("2024-03-01T23:20:00Z").addSecs(-i * 5 * 60));
    auto service = serviceWith("s", dates);
    const QList<ShortenerServicePtr> all{service};
    LinkListBuilder builder;
    builder.build(all);
    scope.reset();
    scope.emplace("America/New_York");
    QList<ShortLink> links = service->history();
    links.prepend(linkOn(service, "new", utc("2024-03-02T00:30:00Z")));
    service->publishHistory(links);

    EXPECT_EQ(builder.build(all).sections(), makeList(all).sections());
    EXPECT_EQ(makeList(all).sections().size(), 1);
}

}  // namespace
}  // namespace tessa

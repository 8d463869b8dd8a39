#include "TessalineKit/services/link_list_building.h"

#include "kit/services/fake_shortener_service.h"
#include "kit/services/link_test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <map>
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

}  // namespace
}  // namespace tessa

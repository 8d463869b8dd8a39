#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/tessaline_service_mapping.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessa;
namespace schemas = tessa::api::schemas;

namespace {

schemas::LinkDTO linkDTO(QString id, QString shortUrl, std::optional<double> clickCount = 1.0) {
    return schemas::LinkDTO{std::move(id),
                            QDateTime(QDate(2024, 3, 5), QTime(14, 0), QTimeZone::utc()),
                            "https://example.com/long",
                            std::nullopt,
                            "s",
                            {"d1", "short.example", std::nullopt},
                            std::move(shortUrl),
                            clickCount,
                            {{"t1", "work"}, {std::nullopt, "loose"}}};
}

}  // namespace

TEST(TessalineServiceMapping, TimelineEntryIdsUseTheLocalCalendarWithoutLeadingZeros) {
    // Built from local components, so the ids do not depend on the zone the test runs in.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 0), Qt::LocalTime);
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::hour, afternoon), "h-2024-3-5-14");
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::day, afternoon), "d-2024-3-5");
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::week, afternoon), "w-2024-10");
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::month, afternoon), "m-2024-3");

    // The calendar year with the ISO week: 1 January 2021 lies in week 53 of 2020.
    const QDateTime newYear(QDate(2021, 1, 1), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::week, newYear), "w-2021-53");
    const QDateTime midnight(QDate(2024, 12, 31), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::hour, midnight), "h-2024-12-31-0");
    EXPECT_EQ(tessaline::timelineEntryID(TimeUnit::week, midnight), "w-2024-1");
}

TEST(TessalineServiceMapping, ClickCountsAreTruncatedAndImpossibleOnesRejected) {
    struct Case {
        double wire;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases{
        {12.9, 12},
        {0.99, 0},
        {-1.5, -1},
        {9007199254740992.0, 9007199254740992},
        {1e19, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(tessaline::truncatedClickCount(c.wire), c.expected) << c.wire;
}

TEST(TessalineServiceMapping, LinksAndTheirDomains) {
    const ShortLink link = tessaline::shortLinkFromDTO(linkDTO("L1", "https://short.example/s", 12.9));
    EXPECT_EQ(link.id(), "L1");
    EXPECT_EQ(link.shortURLText(), "https://short.example/s");
    EXPECT_EQ(link.destinationURLText(), "https://example.com/long");
    EXPECT_EQ(link.clickCount(), 12);
    EXPECT_EQ(link.domain().serviceID(), "tessaline");
    EXPECT_EQ(link.domain().features().rawValue(), 15);
    EXPECT_FALSE(link.domain().displayName());
    EXPECT_EQ(link.tags(), (QList<Tag>{Tag("t1", "work"), Tag(std::nullopt, "loose")}));
    EXPECT_FALSE(tessaline::shortLinkFromDTO(linkDTO("L2", "https://short.example/s", std::nullopt)).clickCount());

    // A bad record fails alone and is left out of a list.
    EXPECT_THROW(tessaline::shortLinkFromDTO(linkDTO("L3", "not an address")), GenericError);
    EXPECT_THROW(tessaline::shortLinkFromDTO(linkDTO("L4", "https://short.example/s", 1e300)), GenericError);
    const auto links = tessaline::shortLinksFromDTOs(
        {linkDTO("L1", "https://short.example/a"), linkDTO("L3", "::"), linkDTO("L5", "https://short.example/b")});
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].id(), "L1");
    EXPECT_EQ(links[1].id(), "L5");

    const auto statuses = {
        std::pair{schemas::CustomDomainMetadata::statusPayload::ACTIVE, CustomDomainMetadata::Status::active},
        std::pair{schemas::CustomDomainMetadata::statusPayload::PENDING, CustomDomainMetadata::Status::pending},
        std::pair{schemas::CustomDomainMetadata::statusPayload::BLOCKED, CustomDomainMetadata::Status::blocked}};
    for (const auto &[wire, status] : statuses) {
        const Domain domain =
            tessaline::domainFromDTO({"d2", "go.example", schemas::CustomDomainMetadata{std::nullopt, wire, {}, {}}});
        ASSERT_TRUE(domain.customMetadata());
        EXPECT_EQ(domain.customMetadata()->status(), status);
        EXPECT_FALSE(domain.customMetadata()->redirectURL()) << "absent stays absent";
    }
}

TEST(TessalineServiceMapping, AnalyticsWithAnImpossibleCountFail) {
    schemas::LinkAnalyticsDTO dto;
    dto.clickCount = 3;
    dto.countries = {{"DE", std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(tessaline::analyticsFromDTO(dto), GenericError);
}

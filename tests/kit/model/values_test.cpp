#include "TessalineKit/model/account.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/short_link_analytics.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

using namespace tessa;

namespace {

using Analytics = ShortLinkAnalytics;

TEST(Account, FullNameJoinsThePresentNames) {
    struct Case {
        std::optional<QString> first, last, full;
    } cases[] = {
        {"Ada", "Lovelace", "Ada Lovelace"},
        {std::nullopt, "Lovelace", "Lovelace"},
        {"Ada", std::nullopt, "Ada"},
        {std::nullopt, std::nullopt, std::nullopt},
        {QString(""), std::nullopt, std::nullopt},
        {QString(""), QString(""), " "},
    };
    for (const auto &c : cases) {
        const Account a("id", "a@b.cd", QDateTime::currentDateTimeUtc(), c.first, c.last);
        EXPECT_EQ(a.fullName(), c.full) << c.first.value_or("<none>").toStdString() << "/"
                                        << c.last.value_or("<none>").toStdString();
    }
}

TEST(CreateLinkRequest, KeepsTheDestinationTextAsGiven) {
    const Domain d("d", "a.bc", DomainFeatures(0), "svc", std::nullopt, std::nullopt);
    CreateLinkRequest request(QStringLiteral("  https://example.org/x  "), QString(), d, {});
    EXPECT_EQ(request.destinationURL(), "  https://example.org/x  ");
    EXPECT_TRUE(request.slug().isEmpty());
    EXPECT_TRUE(request.tags().isEmpty());
    request.setDestinationURL(QStringLiteral("https://example.org/x?tag=aff"));
    EXPECT_EQ(request.destinationURL(), "https://example.org/x?tag=aff");
}

TEST(TimeUnit, RawValuesAndJson) {
    EXPECT_EQ(timeUnitFromRawValue("week"), TimeUnit::week);
    EXPECT_EQ(timeUnitFromRawValue("Week"), std::nullopt);
    EXPECT_EQ(allTimeUnits(), (QList<TimeUnit>{TimeUnit::hour, TimeUnit::day, TimeUnit::week, TimeUnit::month}));
    for (TimeUnit unit : allTimeUnits()) EXPECT_EQ(json::decode<TimeUnit>(json::encode(unit)), unit);
    EXPECT_EQ(json::encode(TimeUnit::month), QJsonValue("month"));
    EXPECT_THROW(json::decode<TimeUnit>(QJsonValue("HOUR")), json::JsonError);
    EXPECT_THROW(json::decode<TimeUnit>(QJsonValue(1)), json::JsonError);
}

TEST(Country, FlagShiftsEveryScalar) {
    const QString us = QString::fromUcs4(U"\U0001F1FA\U0001F1F8");
    EXPECT_EQ(Analytics::Country("us", 1).flag(), us);
    EXPECT_EQ(Analytics::Country("US", 1).flag(), us);
    EXPECT_EQ(Analytics::Country("", 1).flag(), "");
    EXPECT_EQ(Analytics::Country("abc", 1).flag().toUcs4().size(), 3);
    // A scalar whose shift leaves the Unicode range is dropped.
    EXPECT_EQ(Analytics::Country(QString::fromUcs4(U"A\U0010FFFF"), 1).flag(), QString::fromUcs4(U"\U0001F1E6"));
}

TEST(Country, DisplayNameInTheCurrentLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Analytics::Country("DE", 1).displayName(), "Germany");
    EXPECT_EQ(Analytics::Country("de", 1).displayName(), "Germany");  // as some services send it
    EXPECT_EQ(Analytics::Country("DE", 1).displayName(QLocale::c()), "Germany");
    EXPECT_EQ(Analytics::Country("QX", 1).displayName(), "QX");  // no name: the code itself
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Analytics::Country("US", 1).displayName(), "Vereinigte Staaten");
    QLocale::setDefault(saved);
    EXPECT_EQ(Analytics::Country("US", 1).id(), "US");
}

TEST(Device, SystemImageByExactName) {
    struct Case {
        const char *name, *image;
    } cases[] = {
        {"Console", "gamecontroller"},
        {"Mobile", "iphone"},
        {"Tablet", "ipad"},
        {"Smarttv", "tv"},
        {"Wearable", "applewatch"},
        {"Embedded", "cpu"},
        {"Desktop", "desktopcomputer"},
        {"mobile", "questionmark.app.fill"},
        {"Mobile ", "questionmark.app.fill"},
        {"Smart TV", "questionmark.app.fill"},
    };
    for (const auto &c : cases) EXPECT_EQ(Analytics::Device(c.name, 1).systemImageName(), c.image) << c.name;
}

TEST(ShortLinkAnalytics, EqualityIsOrderSensitiveAndHashConsistent) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const auto make = [&](QList<Analytics::Country> countries, qint64 entryClicks = 3) {
        return Analytics(10, Analytics::Timeline(TimeUnit::day, {Analytics::Timeline::Entry("e1", t, entryClicks)}),
                         countries, {Analytics::Region("Bavaria", 2)}, {Analytics::Device("Mobile", 5)},
                         {Analytics::Referer("direct", 1)});
    };
    const Analytics a = make({Analytics::Country("US", 4), Analytics::Country("DE", 6)});
    EXPECT_EQ(a, make({Analytics::Country("US", 4), Analytics::Country("DE", 6)}));
    EXPECT_EQ(qHash(a, 0), qHash(make({Analytics::Country("US", 4), Analytics::Country("DE", 6)}), 0));
    EXPECT_NE(a, make({Analytics::Country("DE", 6), Analytics::Country("US", 4)}));
    EXPECT_NE(a, make({Analytics::Country("US", 4), Analytics::Country("DE", 6)}, 4));

    EXPECT_NE(Analytics::Timeline::Entry("e", t, 1), Analytics::Timeline::Entry("e", t, 2));
    EXPECT_NE(Analytics::Timeline(TimeUnit::day, {}), Analytics::Timeline(TimeUnit::week, {}));
    EXPECT_EQ(QSet<Analytics::Region>({Analytics::Region(QStringLiteral("Qu\u00e9bec"), 1),
                                       Analytics::Region(QStringLiteral("Que\u0301bec"), 1)})
                  .size(),
              1);
}

}  // namespace

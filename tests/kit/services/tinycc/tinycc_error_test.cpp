#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_error.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"
#include "TessalineKit/services/tinycc/tinycc_wire_types.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;

namespace {

QJsonValue parsed(const char *text) { return convertFromSnakeCase(json::parse(QByteArray(text))); }

class RestoreLocale {
public:
    RestoreLocale() : saved_(QLocale()) {}
    ~RestoreLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST(TinyccDateFormatterTest, ReadsTheFixedLayoutAsUtcUnderAnyLocale) {
    RestoreLocale restore;
    const QDateTime expected(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    // Persian and Thai locales bring their own calendars and digits; Arabic
    // its own digits.
    for (const char *locale : {"en_US", "fa_IR", "ar_EG", "th_TH", "de_DE"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(tinyccDateFormatter().date("2024-03-05 14:07:09"), expected);
        EXPECT_EQ(tinyccDateFormatter().day("2024-03-05"), QDate(2024, 3, 5));
    }
    EXPECT_EQ(tinyccDateFormatter().date("2024-03-05 23:59:59")->time(), QTime(23, 59, 59)) << "24-hour clock";
    EXPECT_EQ(&tinyccDateFormatter(), &tinyccDateFormatter());
}

TEST(TinyccDateFormatterTest, RejectsOtherForms) {
    for (const char *text :
         {"2024-03-05T14:00:00", "2024-03-05 14:00", "2024-3-5 14:00:00", "2024-02-30 10:00:00", "2024-03-05 24:00:00",
          " 2024-03-05 14:00:00", "2024-03-05 14:00:00Z", "\u0662\u0660\u0662\u0664-03-05 14:00:00", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tinyccDateFormatter().date(QString::fromUtf8(text)), std::nullopt);
    }
    EXPECT_EQ(tinyccDateFormatter().day("2024-03-05 00:00:00"), std::nullopt);
    EXPECT_THROW(decodeTinyccDate(QJsonValue(1709647620)), json::JsonError);
}

TEST(TinyccErrorTest, DecodesTheErrorObject) {
    const TinyccError error =
        TinyccError::fromJson(parsed(R"({"error":{"code":1217,"message":"Inactive","extra":1}})"));
    EXPECT_EQ(error.error(), (TinyccError::Body{1217, "Inactive"}));
    EXPECT_EQ(error.localizedDescription(), "Inactive");
    EXPECT_EQ(TinyccError::fromJson(parsed(R"({"error":{"code":1,"message":""}})")).localizedDescription(), "");

    for (const char *text :
         {R"({"error":{"code":"1217","message":"x"}})", R"({"error":{"code":1217}})", R"({"error":{"message":"x"}})",
          R"({"code":1,"message":"x"})", R"({"error":{"code":1.5,"message":"x"}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TinyccError::fromJson(parsed(text)), json::JsonError);
    }
}

// Texts of the system's own are looked up by key, with the value in "%1",
// like every other error's.
TEST(TinyccErrorTest, OwnErrorTextsComeFromTheStringTable) {
    const TinyccStatusError status(502);
    const TinyccUnsupportedOperationError deletion("tiny.cc (alice)");
    EXPECT_EQ(status.errorDescription(), "tinycc.error.http-status");
    EXPECT_EQ(deletion.errorDescription(), "tinycc.error.link-deletion-unsupported");
    {
        ScopedStringTable table({{"tinycc.error.http-status", "Status %1 (100%)"},
                                 {"tinycc.error.link-deletion-unsupported", "No deleting at %1"}});
        EXPECT_EQ(status.localizedDescription(), "Status 502 (100%)");
        EXPECT_EQ(deletion.localizedDescription(), "No deleting at tiny.cc (alice)");
    }
    EXPECT_EQ(status.localizedDescription(), "The service answered with HTTP status 502.");
    EXPECT_EQ(TinyccUnsupportedOperationError("50% (bob)").localizedDescription(), "50% (bob) can't delete links.");
}

TEST(TinyccWireTest, KeyConversionBothWays) {
    EXPECT_EQ(
        convertFromSnakeCase(json::parse(R"({"short_url":1,"shortUrl":1,"total_clicks":{"daily_clicks":2},"_x_":3})")),
        json::parse(R"({"shortUrl":1,"totalClicks":{"dailyClicks":2},"_x_":3})"));
    tinycc_wire::ShortenURLRequest request{{{std::nullopt, "https://e.com"}}};
    EXPECT_EQ(convertToSnakeCase(request.toJson()), json::parse(R"({"urls":[{"long_url":"https://e.com"}]})"));
    request.urls[0].customHash = "";
    EXPECT_EQ(convertToSnakeCase(request.toJson()),
              json::parse(R"({"urls":[{"custom_hash":"","long_url":"https://e.com"}]})"));
}

TEST(TinyccWireTest, RepliesAreStrict) {
    const char *link = R"("hash":"a","short_url":"tiny.cc/a","long_url":"https://e.com","total_clicks":1,
                          "created":"2024-03-05 14:00:00")";
    const auto list = [&](const QString &linkMembers, const QString &rest) {
        return parsed(QStringLiteral(R"({"urls":[{%1}]%2})").arg(linkMembers, rest).toUtf8().constData());
    };
    const QString error = R"(,"error":{"code":0,"message":""})";
    EXPECT_NO_THROW(tinycc_wire::ReadURLsResponse::fromJson(list(link, error)));
    EXPECT_THROW(tinycc_wire::ReadURLsResponse::fromJson(list(link, "")), json::JsonError) << "no error object";
    EXPECT_THROW(tinycc_dot_com_wire::ReadURLsResponse::fromJson(list(link, error)), json::JsonError) << "no tags";
    EXPECT_NO_THROW(tinycc_dot_com_wire::ReadURLsResponse::fromJson(list(QString(link) + R"(,"tags":["x"])", error)));
    EXPECT_THROW(tinycc_wire::ReadURLsResponse::fromJson(
                     list(QString(link).replace("2024-03-05 14:00:00", "2024-03-05T14:00:00"), error)),
                 json::JsonError);
    EXPECT_THROW(
        tinycc_wire::ReadURLsResponse::fromJson(list(QString(link).replace(R"("total_clicks":1,)", ""), error)),
        json::JsonError);
    // Camel-case members read as well.
    EXPECT_EQ(tinycc_wire::ReadURLsResponse::fromJson(list(QString(link).replace("short_url", "shortUrl"), error))
                  .urls.first()
                  .shortUrl,
              "tiny.cc/a");

    const auto onlyError = tinycc_wire::ShortenURLResponse::fromJson(
        parsed(R"({"urls":[{"error":{"code":1215,"message":"A","details":"B"}}]})"));
    EXPECT_FALSE(onlyError.urls.first().shortUrl.has_value());
    EXPECT_EQ(onlyError.urls.first().error.localizedDescription(), "AB");
    EXPECT_EQ(tinycc_wire::ShortenURLResponse::fromJson(parsed(R"({"urls":[{"error":{"code":1,"message":"A"}}]})"))
                  .urls.first()
                  .error.localizedDescription(),
              "A");
    EXPECT_THROW(tinycc_wire::ShortenURLResponse::fromJson(list(link, "")), json::JsonError) << "item without error";
}

TEST(TinyccConfigurationTest, StoredFormHasAllThreeKeys) {
    const TinyccConfiguration tinycc{"tinycc-alice", "tinycc", "Alice"};
    EXPECT_EQ(json::toBytes(tinycc),
              QByteArray(R"({"id":"tinycc-alice","integrationID":"tinycc","tinyccUser":"Alice"})"));
    EXPECT_EQ(json::fromBytes<TinyccConfiguration>(json::toBytes(tinycc)), tinycc);
    const TinyccDotComConfiguration dotCom{"tinycc-dot-com-bob", "tinycc-dot-com", "bob"};
    EXPECT_EQ(json::fromBytes<TinyccDotComConfiguration>(json::toBytes(dotCom)), dotCom);
    EXPECT_THROW(json::fromBytes<TinyccConfiguration>(R"({"id":"tinycc-alice","integrationID":"tinycc"})"),
                 json::JsonError);
}

}  // namespace

#include "api/client/servers.h"
#include "api/operations/tag_operations.h"
#include "platform/openapi/client_error.h"
#include "platform/openapi/conventions.h"
#include "platform/openapi/date_transcoder.h"
#include "platform/openapi/runtime_error.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tessa::platform::openapi;
namespace api = tessa::api;

TEST(PathTemplate, EncodesEachValueAsOneSegment) {
    EXPECT_EQ(renderPath("/domains/{}", {"a b/c"}), "/domains/a%20b%2Fc");
    EXPECT_EQ(renderPath("/links/{}", {"AZaz09-._~"}), "/links/AZaz09-._~");
    EXPECT_EQ(renderPath("/tags/{}", {QString::fromUtf8("é?&=%+")}), "/tags/%C3%A9%3F%26%3D%25%2B");
    EXPECT_EQ(renderPath("/links", {}), "/links");
    EXPECT_THROW(renderPath("/links/{}", {}), RuntimeError);
}

TEST(QueryItems, AbsentAddsNothingAndEmptyListLeavesItsSeparator) {
    struct Row {
        std::optional<QString> query;
        std::optional<QStringList> tags;
        QByteArray expected;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, "/links"},
        {QStringLiteral("summer sale"), QStringList{"work", "a&b"}, "/links?query=summer%20sale&tags=work&tags=a%26b"},
        {QStringLiteral("x"), QStringList{}, "/links?query=x&"},
        {std::nullopt, QStringList{}, "/links?"},
        {QString(""), std::nullopt, "/links?query="},
    };
    for (const auto &row : rows) {
        QByteArray path = "/links";
        appendQueryItem(path, "query", row.query);
        appendQueryItems(path, "tags", row.tags);
        EXPECT_EQ(path, row.expected);
    }
}

TEST(AcceptHeader, FormatsQualityWithThreeDecimals) {
    struct Row {
        QList<AcceptHeaderItem> accept;
        QByteArray expected;
    };
    const Row rows[] = {
        {defaultAccept(), "application/json"},
        {{{AcceptableContentType::json(), 0.25}}, "application/json; q=0.250"},
        {{{AcceptableContentType::json(), 1.0}, {AcceptableContentType::other("text/plain"), 0.5}},
         "application/json, text/plain; q=0.500"},
        {{}, ""},
    };
    for (const auto &row : rows) {
        Request request;
        setAcceptHeader(request, row.accept);
        EXPECT_EQ(request.header("accept"), row.expected);
    }
    EXPECT_TRUE(AcceptableContentType::fromString("Application/JSON").isJson());
    EXPECT_EQ(AcceptableContentType::fromString("text/html").rawValue(), "text/html");
}

TEST(ContentTypeCheck, AcceptsJsonOrUnknownAndRejectsOtherTypes) {
    struct Row {
        std::optional<QByteArray> contentType;
        bool passes;
    };
    const Row rows[] = {
        {std::nullopt, true},
        {"application/json", true},
        {"APPLICATION/JSON; charset=utf-8", true},
        {"application/*", true},
        {"*/*", true},
        {"not a media type", true},
        {"text/html", false},
        {"text/html; charset=utf-8", false},
        {"application/xml", false},
    };
    for (const auto &row : rows) {
        HeaderFields fields;
        if (row.contentType) fields.append({"Content-Type", *row.contentType});
        if (row.passes) {
            EXPECT_NO_THROW(checkJsonContentType(fields)) << row.contentType.value_or("<none>").constData();
        } else {
            try {
                checkJsonContentType(fields);
                ADD_FAILURE() << "accepted " << row.contentType->constData();
            } catch (const RuntimeError &e) {
                EXPECT_EQ(e.message(), "Unexpected Content-Type header: application/json");
            }
        }
    }
}

TEST(DateTranscoder, WritesMillisecondsWithZAndReadsOnlyFractionalForms) {
    const Iso8601FractionalDateTranscoder dates;
    const QDateTime march(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(dates.encode(march), "2024-03-01T00:00:00.000Z");
    EXPECT_EQ(dates.encode(march.toOffsetFromUtc(3600)), "2024-03-01T00:00:00.000Z");

    const QDateTime expected(QDate(2024, 3, 1), QTime(12, 30, 45, 123), Qt::UTC);
    struct Row {
        QString text;
        std::optional<QDateTime> date;
    };
    const Row rows[] = {
        {"2024-03-01T12:30:45.123Z", expected},
        {"2024-03-01T12:30:45.1234567Z", expected},
        {"2024-03-01T14:30:45.123+02:00", expected},
        {"2024-03-01T12:30:45.1Z", QDateTime(QDate(2024, 3, 1), QTime(12, 30, 45, 100), Qt::UTC)},
        {"2024-03-01T12:30:45Z", std::nullopt},
        {"2024-03-01T12:30:45.123", std::nullopt},
        {"2024-02-30T12:30:45.123Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto &row : rows) {
        if (row.date) {
            const QDateTime decoded = dates.decode(row.text);
            EXPECT_EQ(decoded, *row.date) << row.text.toStdString();
            EXPECT_EQ(decoded.timeSpec(), Qt::UTC) << row.text.toStdString();
        } else {
            EXPECT_THROW(dates.decode(row.text), RuntimeError) << row.text.toStdString();
        }
    }
}

TEST(ClientErrorText, RedactsCredentialHeadersInRequestAndResponse) {
    Request request;
    request.method = "GET";
    request.path = "/tags";
    request.setHeader("Accept", "application/json");
    request.setHeader("Authorization", "Bearer secret-session-token");
    request.setHeader("Cookie", "session=cookie-secret");
    request.setHeader("X-Api-Key", "key-secret");
    request.setHeader("X-Refresh-Token", "refresh-secret");
    request.setHeader("X-App-Version", "1.0");
    Response response{401, {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=set-cookie-secret"}}};
    ClientError::Context context{"getTags",
                                 "getTags.Input(accept: [application/json])",
                                 request,
                                 nullptr,
                                 QUrl("https://user:password-secret@api.tessaline.example"),
                                 response,
                                 makeBody("{}")};
    const ClientError error(context, "Missing required response body",
                            std::make_exception_ptr(RuntimeError("Missing required response body")));
    const QString text = error.description();
    for (const char *secret : {"secret-session-token", "cookie-secret", "key-secret", "refresh-secret",
                               "set-cookie-secret", "password-secret"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << " in " << text.toStdString();
    EXPECT_TRUE(
        text.startsWith("Client error - cause description: 'Missing required response body', "
                        "underlying error: Missing required response body, operationID: getTags, "
                        "operationInput: getTags.Input(accept: [application/json]), request: GET /tags ["))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Authorization: <redacted>"));
    EXPECT_TRUE(text.contains("Set-Cookie: <redacted>"));
    EXPECT_TRUE(text.contains("X-App-Version: 1.0"));
    EXPECT_TRUE(text.contains("requestBody: <nil>, baseURL: https://api.tessaline.example, response: 401 ["));
    EXPECT_TRUE(text.endsWith("responseBody: <2 bytes>"));
    EXPECT_EQ(QString::fromUtf8(error.what()), text);
}

TEST(TypedAccessor, NamesTheExpectedCase) {
    namespace getTags = api::operations::getTags;
    const getTags::Output output = getTags::Unauthorized{{{std::nullopt, "no session"}}};
    EXPECT_TRUE(output.is<getTags::Unauthorized>());
    EXPECT_EQ(output.unauthorized().body.json.errorDescription, "no session");
    try {
        (void)output.ok();
        ADD_FAILURE() << "ok() of an unauthorized output";
    } catch (const RuntimeError &e) {
        EXPECT_TRUE(e.message().startsWith("Unexpected response, expected status code: ok, response: unauthorized"))
            << e.message().toStdString();
    }
}

TEST(Servers, ProductionIsConfigurableAndInvalidTextFails) {
    qunsetenv("TESSALINE_API_URL");
    EXPECT_EQ(api::Servers::server1(), QUrl("https://api.tessaline.example"));
    EXPECT_EQ(api::Servers::server3(), QUrl("http://localhost:3000"));
    qputenv("TESSALINE_API_URL", "http://127.0.0.1:8123");
    EXPECT_EQ(api::Servers::server1(), QUrl("http://127.0.0.1:8123"));
    qputenv("TESSALINE_API_URL", "not a server");
    try {
        api::Servers::server1();
        ADD_FAILURE() << "accepted an invalid server";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.message(), "Invalid server URL: not a server");
    }
    qunsetenv("TESSALINE_API_URL");
}

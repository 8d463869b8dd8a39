#include "platform/defaults/memory_defaults_suite.h"
#include "platform/telemetry/redaction.h"
#include "platform/telemetry/telemetry_configuration.h"
#include "support/message_trap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <gtest/gtest.h>

using namespace tessa::platform::telemetry;

TEST(TelemetryRedaction, SecretKeyNames) {
    for (const char *key : {"token", "access_token", "refreshToken", "X-Auth-Token", "client_secret", "Password",
                            "authorization", "Authorization", "code", "oauth_code", "authCode", "apiKey", "api_key",
                            "API-Key", "apikey", "Cookie", "userPasswd"})
        EXPECT_TRUE(isSecretKey(key)) << key;
    for (const char *key :
         {"service", "has_custom_slug", "has_tags", "encoded", "barcode", "keyboard", "domain", "monkey", "count"})
        EXPECT_FALSE(isSecretKey(key)) << key;
}

TEST(TelemetryRedaction, AddressesLoseUserInfoQueryAndFragment) {
    EXPECT_EQ(redactedUrl(QUrl("https://me:pw@bit.ly/oauth?code=abc#token=x")), QUrl("https://bit.ly/oauth"));
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {"plain words stay", "plain words stay"},
        {"GET https://api.example/v4/shorten?access_token=abc failed: 401",
         "GET https://api.example/v4/shorten failed: 401"},
        {"tessa-line://bitly?code=s3cret#x and https://u:p@h.example/p#f",
         "tessa-line://bitly and https://h.example/p"},
        // malformed addresses are cut by text, not by parsing
        {"https://us%er@[bad/?k=v then", "https://[bad/ then"},
        {"at https://h.example/a@b/c?x", "at https://h.example/a@b/c"},
    };
    for (const Case &c : cases) EXPECT_EQ(redactedText(c.text), c.expected) << c.text.toStdString();
}

TEST(TelemetryRedaction, PropertiesDropSecretsAtAnyDepthAndUnsupportedValuesBecomeNull) {
    const QVariantMap properties{
        {"service", "bitly"},
        {"count", 3},
        {"ratio", 0.5},
        {"has_tags", true},
        {"access_token", "abc"},
        {"destination", QUrl("https://u:p@shop.example/item?aff=me#top")},
        {"nested",
         QVariantMap{{"password", "p"}, {"ok", 1}, {"list", QVariantList{"https://h.example/?q", QPoint(1, 2)}}}},
        {"point", QPoint(1, 2)},
    };
    const QJsonObject json = redactedJsonObject(properties);
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
              R"({"count":3,"destination":"https://shop.example/item","has_tags":true,)"
              R"("nested":{"list":["https://h.example/",null],"ok":1},"point":null,"ratio":0.5,"service":"bitly"})");
}

TEST(TelemetryConfiguration, OffUnlessConfiguredAndTheEnvironmentWins) {
    tessa::platform::MemoryDefaultsSuite settings;
    QProcessEnvironment environment;
    TelemetryConfiguration none = TelemetryConfiguration::read(settings, environment);
    EXPECT_FALSE(none.analyticsURL);
    EXPECT_FALSE(none.crashReportURL);
    EXPECT_TRUE(none.analyticsToken.isEmpty());

    settings.setString("analyticsURL", "https://settings.example/collect");
    settings.setString("crashReportURL", "https://key@settings.example/reports");
    settings.setString("analyticsToken", "from-settings");
    environment.insert("TESSALINE_ANALYTICS_URL", "http://127.0.0.1:9/collect");
    environment.insert("TESSALINE_ANALYTICS_TOKEN", "from-env");
    const TelemetryConfiguration both = TelemetryConfiguration::read(settings, environment);
    EXPECT_EQ(both.analyticsURL, QUrl("http://127.0.0.1:9/collect"));
    EXPECT_EQ(both.analyticsToken, "from-env");
    EXPECT_EQ(both.crashReportURL, QUrl("https://key@settings.example/reports"));

    // A value that is no http(s) address turns the client off, with a warning
    // that does not repeat the value.
    tessa::test::MessageTrap trap;
    environment.insert("TESSALINE_CRASH_REPORT_URL", "ftp://secret@files.example/");
    EXPECT_FALSE(TelemetryConfiguration::read(settings, environment).crashReportURL);
    const QStringList warnings = trap.take();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("TESSALINE_CRASH_REPORT_URL"));
    EXPECT_FALSE(warnings[0].contains("secret"));
}

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessa;

namespace {

const StringTable errorTexts = {
    {"generic-error", "Something failed."},
    {"analytics-unsupported-error.default", "%1 has no analytics."},
    {"analytics-unsupported-error.upgrade-required", "Upgrade %1 for analytics."},
    {"legacy-link-no-analytics-error.message", "Old link, no analytics."},
    {"legacy-link-sign-up-required-error.message", "Sign up for old links."},
    {"custom.key", "Custom text"},
    {"custom.suggestion", "Try this"},
};

}  // namespace

TEST(LocalizedErrors, DescriptionsComeFromTheTableOrAreTheKey) {
    const GenericError generic;
    const LocalizedErrorWithKey withKey("custom.key", std::nullopt);
    const LegacyLinkAnalyticsUnsupportedError legacyAnalytics;
    const LegacyLinkSignUpRequiredError legacySignUp;
    const struct {
        const LocalizedError &error;
        QString withTable;
        QString withoutTable;
    } cases[] = {
        {generic, "Something failed.", "generic-error"},
        {withKey, "Custom text", "custom.key"},
        {legacyAnalytics, "Old link, no analytics.", "legacy-link-no-analytics-error.message"},
        {legacySignUp, "Sign up for old links.", "legacy-link-sign-up-required-error.message"},
    };
    for (const auto &c : cases) {
        {
            ScopedStringTable table(errorTexts);
            EXPECT_EQ(c.error.localizedDescription(), c.withTable);
            EXPECT_EQ(QString::fromUtf8(c.error.what()), c.withTable);
        }
        {
            ScopedStringTable table({});
            EXPECT_EQ(c.error.localizedDescription(), c.withoutTable);
        }
        EXPECT_FALSE(c.error.failureReason());
        EXPECT_FALSE(c.error.helpAnchor());
    }
}

TEST(LocalizedErrors, TextsAreResolvedWhenAskedNotWhenBuilt) {
    const GenericError error;
    {
        ScopedStringTable table({{"generic-error", "first"}});
        EXPECT_EQ(error.localizedDescription(), "first");
    }
    ScopedStringTable table({{"generic-error", "second"}});
    EXPECT_EQ(error.localizedDescription(), "second");
}

TEST(LocalizedErrors, RecoverySuggestionOnlyWhenAKeyIsGiven) {
    ScopedStringTable table(errorTexts);
    EXPECT_FALSE(LocalizedErrorWithKey("custom.key", std::nullopt).localizedRecoverySuggestion());
    EXPECT_EQ(LocalizedErrorWithKey("custom.key", "custom.suggestion").localizedRecoverySuggestion(), "Try this");
    EXPECT_EQ(LocalizedErrorWithKey("custom.key", "missing.suggestion").localizedRecoverySuggestion(),
              "missing.suggestion");
    EXPECT_FALSE(GenericError().localizedRecoverySuggestion());
}

TEST(LocalizedErrors, AnalyticsUnsupportedInsertsTheServiceName) {
    ScopedStringTable table(errorTexts);
    const struct {
        QString service;
        bool canUpgrade;
        QString expected;
    } cases[] = {
        {"Bitly (me)", false, "Bitly (me) has no analytics."},
        {"Bitly (me)", true, "Upgrade Bitly (me) for analytics."},
        // The name is an argument, never part of the template.
        {"50% off %1 %s", false, "50% off %1 %s has no analytics."},
    };
    for (const auto &c : cases) {
        const AnalyticsUnsupportedError error(c.service, c.canUpgrade);
        EXPECT_EQ(error.localizedDescription(), c.expected);
        EXPECT_EQ(QString::fromUtf8(error.what()), c.expected);
        EXPECT_FALSE(error.failureReason());
        EXPECT_FALSE(error.localizedRecoverySuggestion());
    }
}

TEST(LocalizedErrors, AnalyticsUnsupportedWithoutTableEntryShowsTheKey) {
    ScopedStringTable table({});
    EXPECT_EQ(AnalyticsUnsupportedError("Svc", false).localizedDescription(), "analytics-unsupported-error.default");
    EXPECT_EQ(AnalyticsUnsupportedError("Svc", true).localizedDescription(),
              "analytics-unsupported-error.upgrade-required");
}

TEST(LocalizedErrors, AnyCaughtErrorCanBeDescribed) {
    ScopedStringTable table(errorTexts);
    const auto capture = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const struct {
        std::exception_ptr error;
        QString description;
        std::optional<QString> suggestion;
    } cases[] = {
        {capture([] { throw LocalizedErrorWithKey("custom.key", "custom.suggestion"); }), "Custom text", "Try this"},
        {capture([] { throw AnalyticsUnsupportedError("Rebrandly", true); }), "Upgrade Rebrandly for analytics.",
         std::nullopt},
        // Platform errors describe themselves in their own words.
        {capture([] { throw std::runtime_error("Connection refused"); }), "Connection refused", std::nullopt},
        {capture([] { throw 42; }), "Something failed.", std::nullopt},
        {std::exception_ptr(), "Something failed.", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(localizedDescription(c.error), c.description);
        EXPECT_EQ(localizedRecoverySuggestion(c.error), c.suggestion);
    }
    const std::runtime_error platformError("Timed out");
    EXPECT_EQ(localizedDescription(platformError), "Timed out");
    EXPECT_EQ(localizedDescription(static_cast<const std::exception &>(GenericError())), "Something failed.");
}

#include "TessalineKit/model/localization.h"

#include <gtest/gtest.h>

using namespace tessa;

TEST(Localization, ShippedTableAnswersKnownKeysAndReturnsUnknownKeysUnchanged) {
    EXPECT_EQ(localized("button.cancel"), "Cancel");
    EXPECT_EQ(localized("settings.custom-domains.dns.record-ttl"), "TTL");
    EXPECT_EQ(localized("no.such-key.anywhere"), "no.such-key.anywhere");
    EXPECT_EQ(localized(""), "");
}

TEST(Localization, ScopedTableReplacesTheShippedOneWhileAlive) {
    {
        ScopedStringTable table({{"button.cancel", "Abbrechen"}, {"empty", ""}});
        EXPECT_EQ(localized("button.cancel"), "Abbrechen");
        EXPECT_EQ(localized("button.add"), "button.add");
        // An entry whose text is empty is still an entry.
        EXPECT_EQ(localized("empty"), "");
    }
    EXPECT_EQ(localized("button.cancel"), "Cancel");
}

TEST(Localization, LanguagesWithoutTableFallBackToEnglish) {
    const StringTable english = loadStringTable({"en-US"});
    ASSERT_FALSE(english.isEmpty());
    EXPECT_EQ(loadStringTable({"xx-XX", "de-DE"}), english);
    EXPECT_EQ(loadStringTable({}), english);
}

TEST(Localization, FormatKeysCarryTheirPlaceholders) {
    // The screens fill these with the given number of values, in this order.
    const struct {
        const char *key;
        QStringList arguments;
        QString expectedFragment;
    } cases[] = {
        {"click-count", {"12"}, "12"},
        {"settings.version", {"5.0.1"}, "5.0.1"},
        {"background-shortener.success", {"https://s.example/x"}, "https://s.example/x"},
        {"link-open-in-browser.label", {"Firefox"}, "Firefox"},
        {"settings.custom-domains.dns.record-title", {"2", "CNAME"}, "2"},
        {"settings.custom-domains.dns.record-title", {"2", "CNAME"}, "CNAME"},
        {"integrations.error.duplicate", {"Bitly (me)"}, "Bitly (me)"},
    };
    for (const auto &c : cases) {
        const QString text = localizedFormat(c.key, c.arguments);
        EXPECT_TRUE(text.contains(c.expectedFragment)) << c.key << ": " << text.toStdString();
        EXPECT_FALSE(text.contains('%')) << c.key << ": " << text.toStdString();
    }
}

TEST(Localization, FormattedFillsPlaceholdersInOnePass) {
    const struct {
        QString templateText;
        QStringList arguments;
        QString expected;
    } cases[] = {
        {"Open in %1", {"Firefox"}, "Open in Firefox"},
        {"Record %1: %2", {"1", "TXT"}, "Record 1: TXT"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"no placeholder", {"x"}, "no placeholder"},
        // Inserted text is never scanned again.
        {"%1 and %2", {"50% %2", "b"}, "50% %2 and b"},
        // Placeholders without an argument and stray percent signs stay.
        {"%1 %2 100% %0 %", {"a"}, "a %2 100% %0 %"},
        {"", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatted(c.templateText, c.arguments), c.expected) << c.templateText.toStdString();
}

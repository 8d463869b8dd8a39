#include "platform/defaults/memory_defaults_suite.h"
#include "platform/updater/update_checker.h"

#include <gtest/gtest.h>

using namespace tessa::platform::updater;

TEST(UpdateChecker, ReleasesCompareByVersionPartsThenBuild) {
    struct Case {
        const char *aVersion, *aBuild, *bVersion, *bBuild;
        int order;
    } cases[] = {
        {"1.10", "", "1.9", "", 1},   // numbers, not text
        {"1.4", "", "1.4.0", "", 0},  // missing parts are 0
        {"1.4.0.1", "", "1.4", "", 1},
        {"2", "", "10", "", -1},
        {"01.2", "", "1.2", "", 0},
        {"1.4", "57", "1.4", "56", 1},  // build decides only on equal versions
        {"1.4", "9", "1.4", "10", -1},
        {"1.4", "1", "1.3", "99", 1},
        {"1.4", "", "1.4", "56", 0},  // an absent build does not count
        {"99999999999999999999.0", "", "99999999999999999998.9", "", 1},
    };
    for (const Case &c : cases) {
        const int order = compareReleases(c.aVersion, c.aBuild, c.bVersion, c.bBuild);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.aVersion << "(" << c.aBuild << ") vs " << c.bVersion;
    }
    for (const char *bad : {"", "1..2", "1.2-beta", "v1", " 1.2", "1.-2"})
        EXPECT_THROW(compareReleases(bad, "", "1.0", ""), UpdateFeedError) << bad;
}

TEST(UpdateChecker, FeedDocument) {
    const AppRelease release =
        AppRelease::fromJson(R"({"version":"1.4.2","build":"57","notes":"https://tessaline.example/r/1.4.2","x":1})");
    EXPECT_EQ(release.version, "1.4.2");
    EXPECT_EQ(release.build, "57");
    EXPECT_EQ(release.notesURL, QUrl("https://tessaline.example/r/1.4.2"));
    EXPECT_EQ(AppRelease::fromJson(R"({"version":"2"})").notesURL, QUrl());

    for (const char *bad : {"", "not json", "[]", R"({"build":"1"})", R"({"version":2})", R"({"version":"2.x"})",
                            R"({"version":"2","build":57})", R"({"version":"2","build":"b7"})",
                            R"({"version":"2","notes":"javascript:void"})", R"({"version":"2","notes":3})"})
        EXPECT_THROW(AppRelease::fromJson(bad), UpdateFeedError) << bad;
}

TEST(UpdateChecker, FeedAddressDefaultsUnderTheReservedDomain) {
    tessa::platform::MemoryDefaultsSuite settings;
    QProcessEnvironment environment;
    EXPECT_EQ(configuredFeedURL(settings, environment), QUrl("https://tessaline.example/updates/linux.json"));
    settings.setString("updateFeedURL", "https://mirror.example/feed.json");
    EXPECT_EQ(configuredFeedURL(settings, environment), QUrl("https://mirror.example/feed.json"));
    environment.insert("TESSALINE_UPDATE_FEED_URL", "http://127.0.0.1:1/feed.json");
    EXPECT_EQ(configuredFeedURL(settings, environment), QUrl("http://127.0.0.1:1/feed.json"));
}

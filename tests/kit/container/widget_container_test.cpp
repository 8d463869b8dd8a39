#include "TessalineKit/container/widget_container.h"

#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

TEST(WidgetContainerStub, AnswersWithSampleDataWhateverItIsAsked) {
    WidgetContainerStub stub;
    EXPECT_TRUE(syncWait(stub.getAllLinks()).isEmpty());
    EXPECT_TRUE(syncWait(stub.getAllLinks(QStringLiteral("abc"))).isEmpty());

    const ShortLink sample = ShortLink::stub();
    EXPECT_EQ(syncWait(stub.getUpdatedLink(QStringLiteral("any id"))).shortURLText(), sample.shortURLText());

    // The selection comes back as asked, with the sample timeline of its unit.
    const struct {
        TimeframeSelection selection;
        TimeUnit unit;
    } cases[] = {{TimeframeSelection::lastDay, TimeUnit::hour},
                 {TimeframeSelection::lastWeek, TimeUnit::day},
                 {TimeframeSelection::allTime, TimeUnit::month}};
    for (const auto &c : cases) {
        const WidgetLinkAnalytics answer = syncWait(stub.loadAnalytics(QStringLiteral("any id"), c.selection));
        EXPECT_EQ(answer.link.shortURLText(), sample.shortURLText());
        EXPECT_EQ(answer.timeframe, c.selection);
        EXPECT_EQ(answer.analytics.timeline().unit(), c.unit) << c.selection.rawValue().toStdString();
        EXPECT_EQ(answer.analytics.timeline().entries().size(), 11);
    }
}

}  // namespace

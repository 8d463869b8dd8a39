// The detail pane's model: the timeframes per kind of analytics support,
// the analytics states it moves through, the detail-view events, answers
// that arrive after the link or timeframe changed, the click count of a new
// link, and failures that are shown rather than hidden.
#include "support/message_trap.h"
#include "uikit/detail/detail_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/day_title.h"
#include "TessalineUIKit/detail/link_detail_view_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using AnalyticsKind = ui::AnalyticsStateKind::Kind;
using ui::LinkDetailViewModel;
using T = TimeframeSelection;
using S = AnalyticsRecoverySuggestion;

// The last argument is the click count the link itself carries. The 7 of linkA is what the
// unsupported rows further down expect without any load.
const ShortLink linkA = historyLink("a", "alpha", 0, tagsDomain(), {}, 7);
const ShortLink linkB = historyLink("b", "beta", 1, deletableDomain(), {}, 9);

// Options are compared as lists, so their order counts too. Without a link the model offers four
// of these, leaving out lastQuarter.
QList<T> fiveOptions() { return {T::lastDay, T::lastWeek, T::lastMonth, T::lastQuarter, T::lastYear}; }

// A test usually builds the model with make(), assigns a link with show(), and then plays the
// repository: each load the model asks for is appended to links().loads, and answer(i) or fail(i)
// settles the one at index i. Checks made between those steps see the model while it waits.
class LinkDetailViewModelTest : public ::testing::Test {
protected:
    // Tables call this once per row for a fresh model. The fixture stays the same, so recorded
    // loads and events carry over from row to row unless they are cleared or taken.
    void make(std::optional<ShortLink> link = std::nullopt) {
        model = std::make_unique<LinkDetailViewModel>(link, fixture.container);
    }
    // Assigns the link and lets the reloads it starts run (up to the load).
    void show(const ShortLink &link) {
        model->setLink(link);
        settleEvents();
    }
    AnalyticsLinkRepository &links() { return *fixture.links; }
    // Takes the recorded events and leaves the list empty, so each call returns only what was
    // recorded since the one before.
    QStringList events() { return std::exchange(fixture.analytics->described, {}); }

    // The order of these members matters: they are destroyed from last to first, so the model goes
    // while the fixture's container still exists, and the trap spans the lifetime of both.
    MessageTrap trap;
    DetailFixture fixture;
    std::unique_ptr<LinkDetailViewModel> model;
};

TEST_F(LinkDetailViewModelTest, TimeframeOptionsFollowTheKindOfSupport) {
    const struct {
        const char *name;
        AnalyticsSupport support;
        QList<T> options;
    } cases[] = {
        {"timeline selection", AnalyticsSupport::timelineSelection({}), fiveOptions()},
        {"no selection", AnalyticsSupport::noSelection({AnalyticsContentType::timeline}), {T::allTime, T::more}},
        {"unsupported", AnalyticsSupport::unsupported(S::unavailable), {T::more}},
    };
    // The options depend on the support value alone, so the static function is asked directly and
    // no model is needed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkDetailViewModel::timeframeOptions(c.support), c.options);
    }
}

TEST_F(LinkDetailViewModelTest, WithoutALinkNothingLoadsAndTheAreaIsEmpty) {
    make();
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Empty);
    EXPECT_FALSE(model->clickCount());
    EXPECT_EQ(model->timeframeOptions(), (QList<T>{T::lastDay, T::lastWeek, T::lastMonth, T::lastYear}));
    EXPECT_EQ(model->analyticsTimeframe(), T::lastDay);
    EXPECT_TRUE(model->supportedContentTypes().isEmpty());

    // The subject delivering none: loading for a moment, then empty.
    model->setLink(std::nullopt);
    // Read before the event loop turns, as the empty state would already have replaced this one
    // after settleEvents().
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Loading);
    settleEvents();
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Empty);
    EXPECT_FALSE(model->clickCount());
    // Passing through the loading state must not mean that something was asked for: no load and no
    // event without a link.
    EXPECT_TRUE(links().loads.isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(LinkDetailViewModelTest, AFirstLinkGetsItsServicesTimeframesAndOneLoadWithOneEvent) {
    make();
    show(linkA);
    EXPECT_EQ(model->timeframeOptions(), fiveOptions());
    EXPECT_EQ(model->analyticsTimeframe(), T::lastDay);
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Loading);
    // Asserted because the next lines index into the list.
    ASSERT_EQ(links().loads.size(), 1);
    EXPECT_EQ(links().loads[0]->timeframe, T::lastDay);
    EXPECT_EQ(links().loads[0]->contentTypes, allAnalyticsContentTypes());
    // The event says state=content while the area is still loading: its state describes what the
    // service supports, not whether an answer has come.
    EXPECT_EQ(events(), QStringList{"view_link_details {selection=lastDay, service=bitly-1, state=content}"});

    // No settleEvents() follows, as the model takes over an answer within this call.
    links().answer(0, sampleAnalytics(42));
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);
    EXPECT_EQ(model->clickCount(), 42);
    EXPECT_EQ(model->clickCountText(), localizedFormat("click-count", {"42"}));
    EXPECT_EQ(model->sections().size(), 4);
}

// The creation date reads as the day sections of the list do, in every
// locale (German once read "10.05.2024" beside a section's "10. Mai 2024").
TEST_F(LinkDetailViewModelTest, TheCreationDateTakesTheDaySectionsForm) {
    // The expected day is written out and checked against dayTitle() as well as the model, so the
    // two cannot change together unnoticed.
    const struct {
        QLocale locale;
        QString day;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "May 10, 2024"},
        {QLocale(QLocale::German, QLocale::Germany), "10. Mai 2024"},
    };
    // A default-constructed QLocale copies the current default, so it has to be made before the
    // first setDefault().
    const QLocale previous;
    for (const auto &c : cases) {
        QLocale::setDefault(c.locale);
        // Made anew after the locale is set, so no text from the previous row's model can be read
        // here.
        make(linkA);
        EXPECT_EQ(ui::dayTitle(linkA.date()), c.day) << qPrintable(c.locale.name());
        EXPECT_EQ(model->createdDateText(), localizedFormat("link-details.created-date", {c.day}))
            << qPrintable(c.locale.name());
    }
    // The EXPECT checks above do not leave the test when they fail, so the old locale is restored
    // for later tests after a failed row too.
    QLocale::setDefault(previous);
}

TEST_F(LinkDetailViewModelTest, ServicesWithoutATimelineChoiceShowTheirState) {
    const struct {
        const char *name;
        AnalyticsSupport support;
        std::optional<T> picked;  // chosen after the first reload
        AnalyticsKind kind;
        std::optional<S> suggestion;
        // Unsupported services fall back to the 7 that linkA carries. A service that does have
        // analytics shows no count while it loads or when `more` is picked.
        std::optional<qint64> clickCount;
        QString state;  // of the last event
        // Includes the load of the first reload. In the `more` row that is the load for allTime,
        // and picking `more` adds none, so it stays at 1.
        int loads;
    } cases[] = {
        {"all time loads", AnalyticsSupport::noSelection({AnalyticsContentType::timeline}), std::nullopt,
         AnalyticsKind::Loading, std::nullopt, std::nullopt, "content", 1},
        {"more is unavailable", AnalyticsSupport::noSelection({AnalyticsContentType::timeline}), T::more,
         AnalyticsKind::Unsupported, S::unavailable, std::nullopt, "unsupported", 1},
        {"unsupported", AnalyticsSupport::unsupported(S::unavailable), std::nullopt, AnalyticsKind::Unsupported,
         S::unavailable, 7, "unsupported", 0},
        {"legacy sign-up", AnalyticsSupport::unsupported(S::legacySignUpRequired), std::nullopt,
         AnalyticsKind::Unsupported, S::legacySignUpRequired, 7, "legacySignUpRequired", 0},
        {"legacy link", AnalyticsSupport::unsupported(S::legacyUnsupported), std::nullopt, AnalyticsKind::Unsupported,
         S::legacyUnsupported, 7, "legacyUnsupported", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keyed by the link's ID, so the same linkA can stand for every kind of service; each row
        // replaces the entry of the row before.
        links().supports.insert(linkA.id(), c.support);
        // The repository is shared by the rows, so without this the count would include their
        // loads.
        links().loads.clear();
        make();
        show(linkA);
        if (c.picked) {
            model->setAnalyticsTimeframe(*c.picked);
            settleEvents();
        }
        EXPECT_EQ(model->timeframeOptions(), LinkDetailViewModel::timeframeOptions(c.support));
        EXPECT_EQ(model->analyticsKind(), c.kind);
        EXPECT_EQ(model->analytics().suggestion(), c.suggestion);
        EXPECT_EQ(model->clickCount(), c.clickCount);
        EXPECT_EQ(links().loads.size(), c.loads);
        const QStringList recorded = events();
        // Asserted because last() must not be called on an empty list.
        ASSERT_FALSE(recorded.isEmpty());
        // Only the end of the event is compared, since the selected timeframe before it differs
        // between the rows.
        EXPECT_TRUE(recorded.last().endsWith("state=" + c.state + "}")) << recorded.last().toStdString();
    }
}

// Loads are numbered in the order they are asked for: 0 is lastDay, 1 lastWeek, 2 lastMonth and 3
// the explicit reload. Unlike a change of link, none of these returns the area to loading.
TEST_F(LinkDetailViewModelTest, ChangingTheTimeframeKeepsTheShownStateUntilTheAnswer) {
    make();
    show(linkA);
    links().answer(0, sampleAnalytics(42));

    model->selectTimeframe("lastWeek");
    settleEvents();
    ASSERT_EQ(links().loads.size(), 2);
    EXPECT_EQ(links().loads[1]->timeframe, T::lastWeek);
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);
    EXPECT_EQ(model->clickCount(), 42);
    links().answer(1, sampleAnalytics(99));
    EXPECT_EQ(model->clickCount(), 99);

    // After an error, a reload keeps the error shown until its outcome.
    model->selectTimeframe("lastMonth");
    settleEvents();
    links().fail(2, std::make_exception_ptr(GenericError()));
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Error);
    // The reload asks the repository within the call, so load 3 can be answered below without
    // settling events first.
    model->reload();
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Error);
    links().answer(3, sampleAnalytics(5));
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);

    // An unknown raw value changes nothing.
    model->selectTimeframe("lastCentury");
    EXPECT_EQ(model->analyticsTimeframe(), T::lastMonth);
}

// Two loads are open at once: 0 for linkA on lastDay, 1 for whatever replaced it. Being answered
// in reverse order, a model that simply kept the last answer would end with a count of 1 instead
// of 2.
TEST_F(LinkDetailViewModelTest, AnAnswerForTheLinkOrTimeframeNoLongerShownIsDropped) {
    const struct {
        const char *name;
        std::function<void(LinkDetailViewModel &)> change;
    } cases[] = {
        {"other link", [](LinkDetailViewModel &m) { m.setLink(linkB); }},
        {"other timeframe", [](LinkDetailViewModel &m) { m.setAnalyticsTimeframe(T::lastYear); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the numbering at 0 again for this row, as the indices below expect.
        links().loads.clear();
        make();
        show(linkA);
        c.change(*model);
        settleEvents();
        ASSERT_EQ(links().loads.size(), 2);
        // The current answer first, the stale one after it.
        links().answer(1, sampleAnalytics(2));
        links().answer(0, sampleAnalytics(1));
        EXPECT_EQ(model->clickCount(), 2);
        EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);
    }
}

// The same rule for failures: load 0 belongs to linkA, which linkB has replaced, so its late error
// may neither change the state nor remove the count of 2.
TEST_F(LinkDetailViewModelTest, StaleFailureDoesNotReplaceTheCurrentContent) {
    make();
    show(linkA);
    show(linkB);
    ASSERT_EQ(links().loads.size(), 2);
    links().answer(1, sampleAnalytics(2));
    links().fail(0, std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);
    EXPECT_EQ(model->clickCount(), 2);
}

TEST_F(LinkDetailViewModelTest, ANewLinkShowsNoClickCountUntilItsOwnArrives) {
    make();
    show(linkA);
    links().answer(0, sampleAnalytics(42));
    ASSERT_EQ(model->clickCount(), 42);

    model->setLink(linkB);
    // Read before any event runs, so the count is cleared by setLink() itself. Neither the loaded
    // 42 of linkA nor the 9 that linkB carries may appear in the meantime.
    EXPECT_FALSE(model->clickCount());
    EXPECT_EQ(model->clickCountText(), localized("click-count-placeholder"));
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Loading);
    settleEvents();
    // The reload has started by now and must not bring a count back either.
    EXPECT_FALSE(model->clickCount());
    links().answer(1, sampleAnalytics(9));
    EXPECT_EQ(model->clickCount(), 9);
}

TEST_F(LinkDetailViewModelTest, FailedLoadsAreShownAndDescribedNeverAsMissingAnalytics) {
    const struct {
        const char *name;
        // An error of our own keeps its text, while any other is shown with the generic one, so
        // the words "socket closed" do not reach the user.
        std::exception_ptr error;
        QString description;
    } cases[] = {
        {"our error", std::make_exception_ptr(LocalizedErrorWithKey("history.title", std::nullopt)),
         localized("history.title")},
        {"any other", std::make_exception_ptr(std::runtime_error("socket closed")), localized("generic-error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        links().loads.clear();
        make();
        show(linkA);
        // A first load succeeds, so the failure has content and a count to replace. Failing the
        // very first load would not show that the 42 disappears.
        links().answer(0, sampleAnalytics(42));
        model->setAnalyticsTimeframe(T::lastWeek);
        settleEvents();
        links().fail(1, c.error);
        EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Error);
        EXPECT_EQ(model->analyticsErrorDescription(), c.description);
        EXPECT_FALSE(model->clickCount());
    }
}

TEST_F(LinkDetailViewModelTest, FollowsTheHistorySelectionOneTurnLater) {
    fixture.links->setList(sectioned({{linkA}}));
    ui::HistoryViewModel list(fixture.container, fixture.clock);
    list.setSelectedLink(linkA);
    // Lets loads be answered without a call to answer(), so settling events is enough to reach the
    // content state.
    links().immediate = sampleAnalytics(4);
    make();
    model->setSelection(&list);
    // The list already has a selection when it is attached, yet the model takes it over only with
    // the next turn of the event loop. Code that attaches a list must not read the link straight
    // away.
    EXPECT_FALSE(model->hasLink());
    settleEvents();
    EXPECT_EQ(model->currentLink(), linkA);
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Content);

    list.clearSelection();
    // Clearing is delayed in the same way: the old link stays until events have run.
    EXPECT_TRUE(model->hasLink());
    settleEvents();
    EXPECT_FALSE(model->hasLink());
    EXPECT_EQ(model->analyticsKind(), AnalyticsKind::Empty);
}

// One detail-view event per showing. The window opening on a link (the pane
// made just before the link is selected) records one; the same link again,
// also as the list refreshes it after a reload, and the same timeframe again
// record none; another link, another timeframe, the pane coming on screen
// and the window showing again record one each.
TEST_F(LinkDetailViewModelTest, RecordsOneDetailViewEventPerShowing) {
    fixture.links->setList(sectioned({{linkA, linkB}}));
    ui::HistoryViewModel list(fixture.container, fixture.clock);
    // The model exists and is attached before the list appears and selects a link, so the start
    // without a link and the selection settle together and must give one event, not two.
    make();
    model->setSelection(&list);
    list.onAppear();
    list.setSelectedLink(linkA);
    settleEvents();
    const QString viewA = "view_link_details {selection=lastDay, service=bitly-1, state=content}";
    EXPECT_EQ(events(), QStringList{viewA});

    // The same link as the list would deliver it after a reload, with 8 clicks instead of 7. It is
    // not equal to linkA, so comparing whole links would wrongly count it as another showing.
    const ShortLink refreshedA = historyLink("a", "alpha", 0, tagsDomain(), {}, 8);
    ASSERT_NE(refreshedA, linkA);
    // The steps run in order on one model and build on each other. Once "another timeframe" has
    // chosen lastWeek, the later events for linkA name lastWeek too, so moving a step changes what
    // the others must expect.
    const struct {
        const char *name;
        std::function<void()> act;
        QStringList recorded;
    } steps[] = {
        {"the same link", [&] { list.setSelectedLink(linkA); }, {}},
        {"the link refreshed", [&] { list.setSelectedLink(refreshedA); }, {}},
        {"the same timeframe", [&] { model->selectTimeframe("lastDay"); }, {}},
        {"another link",
         [&] { list.setSelectedLink(linkB); },
         {"view_link_details {selection=lastDay, service=tessaline, state=content}"}},
        {"the first link again", [&] { list.setSelectedLink(linkA); }, {viewA}},
        {"another timeframe",
         [&] { model->selectTimeframe("lastWeek"); },
         {"view_link_details {selection=lastWeek, service=bitly-1, state=content}"}},
        {"the pane on screen again",
         [&] { model->reload(); },
         {"view_link_details {selection=lastWeek, service=bitly-1, state=content}"}},
        {"the window shown again on the link",
         [&] {
             // The appearance is what makes this a new showing: selecting linkA alone, as in the
             // first step, records nothing.
             list.onAppear();
             list.setSelectedLink(linkA);
         },
         {"view_link_details {selection=lastWeek, service=bitly-1, state=content}"}},
        {"no link", [&] { list.clearSelection(); }, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Selection changes reach the model a turn later, so the events are taken only after
        // settling; taking them also empties the list for the next step.
        settleEvents();
        EXPECT_EQ(events(), step.recorded);
    }
}

}  // namespace
}  // namespace tessa::test

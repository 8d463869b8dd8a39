// The history list model: its state from construction on, the throttled
// search over text and tags (only the latest answer shown, every failure
// ending the search), the tag filter by value, and a selection that follows
// the history underneath it.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/history/history_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;
using ui::HistoryViewModel;
using ViewKind = ui::ViewStateKind::Kind;

const ShortLink newest = historyLink("n", "newest", 0, tagsDomain(), {Tag("t1", "news")}, 5);
const ShortLink older = historyLink("o", "older", 0, tagsDomain(), {}, std::nullopt, "https://example.com/", 30);
const ShortLink oldest = historyLink("x", "oldest", 2);
// Not part of threeLinks(), so a row "f" can only have come from an answered search, never from
// the history.
const ShortLink found = historyLink("f", "found", 5);

// Two sections that the list model flattens into rows: "n" is row 0, "o" row 1 and "x" row 2. The
// row numbers expected below rest on this order.
ShortLinkList threeLinks() { return sectioned({{newest, older}, {oldest}}); }

QStringList ids(const HistoryViewModel &model) {
    QStringList out;
    for (int row = 0; row < model.links()->count(); ++row) out << model.links()->linkAt(row).id();
    return out;
}

// Tests drive time and answers by hand. Throttled text goes out only when fixture.clock is
// advanced, a search stays open until fixture.links answers or fails it by its number in order of
// sending, and changes in the repositories are checked after settleEvents().
class HistoryViewModelTest : public ::testing::Test {
protected:
    // The spy is attached after construction, so it records only what is sent from then on. On a
    // repeated call the new model is built before the old one is destroyed, and both share the
    // same fixture for that moment.
    void make() {
        model = std::make_unique<HistoryViewModel>(fixture.container, fixture.clock);
        assigned = std::make_unique<QSignalSpy>(model.get(), &HistoryViewModel::selectedLinkAssigned);
    }
    // What the selection stream carried, by link id ("-" for none).
    QStringList assignedIds() {
        // Reading empties the spy, so each call reports only what was sent since the previous one.
        // An empty list means nothing was sent, which differs from "-", where an empty selection
        // was sent.
        QStringList out;
        for (const QList<QVariant> &call : *assigned) {
            const auto link = call.first().value<std::optional<ShortLink>>();
            out << (link ? link->id() : QStringLiteral("-"));
        }
        assigned->clear();
        return out;
    }
    // Types the text one character at a time, `gap` apart.
    void type(const QString &text, std::chrono::milliseconds gap) {
        // Time also moves on after the last character. With a gap below searchInterval the
        // prefixes share one throttle window; with 600 ms each prefix outlives its window and goes
        // out as a search of its own, so "old" makes three.
        for (int i = 1; i <= text.size(); ++i) {
            model->setSearchQuery(text.left(i));
            fixture.clock.advance(gap);
        }
    }

    // Members are destroyed in reverse order: the spy, the model, the fixture, then the trap. The
    // model has to go before the fixture whose container and clock it was given, and the trap
    // stays in place while both are torn down.
    MessageTrap trap;
    HistoryFixture fixture;
    std::unique_ptr<HistoryViewModel> model;
    std::unique_ptr<QSignalSpy> assigned;
};

TEST_F(HistoryViewModelTest, StartsOnTheHistoryNeverLoadingAndLearnsTheTagsOneTurnLater) {
    make();
    EXPECT_EQ(model->stateKind(), ViewKind::Empty);
    // The next model must be built over a repository that is already filled, so that its content
    // is there from construction and not from a later change.
    model.reset();

    fixture.links->setList(threeLinks());
    fixture.links->setTags({Tag("t1", "news")});
    make();
    // No settleEvents() comes before these checks: the links have to be there as soon as the
    // constructor returns, with no Loading state in between.
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
    // The declared defaults.
    EXPECT_FALSE(model->selectedLink());
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_TRUE(model->filterTags().isEmpty());
    EXPECT_FALSE(model->isSearching());
    EXPECT_EQ(HistoryViewModel::searchInterval, 500ms);
    // The repository already has its tags here, yet the model does not show them until the event
    // loop has run.
    EXPECT_TRUE(model->allTags().isEmpty());
    settleEvents();
    EXPECT_EQ(model->allTags(), (QList<Tag>{Tag("t1", "news")}));
}

TEST_F(HistoryViewModelTest, OnlySpacesAndTabsAreNoSearchAndTheTextGoesOutAsTyped) {
    fixture.links->setList(threeLinks());
    make();
    // Blankness is about spaces and tabs, including Unicode ones such as U+00A0 and U+2003. A line
    // break is not blank, so "\n" is searched. Blank cases come first, while the history has not
    // yet been replaced by results.
    const struct {
        QString query;
        bool searching;
    } cases[] = {
        {"", false},  {" \t ", false}, {QString(QChar(0x00a0)) + QChar(0x2003), false},  // no-break and em spaces
        {"\n", true}, {" a ", true},
    };
    int searches = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        model->setSearchQuery(c.query);
        EXPECT_EQ(model->isSearching(), c.searching);
        // A full interval lets the throttled step of this case run before the next case sets its
        // text. Otherwise two cases would share a window and only the later text would count.
        fixture.clock.advance(500ms);
        if (c.searching) {
            // The count goes up inside the check, so each searching case must add exactly one
            // search; its number is then searches - 1. The query is compared untrimmed: " a "
            // keeps both spaces.
            ASSERT_EQ(fixture.links->searches.size(), ++searches);
            EXPECT_EQ(fixture.links->searches.last()->query, c.query);
            EXPECT_EQ(model->stateKind(), ViewKind::Loading);
            fixture.links->answer(searches - 1, {});
        } else {
            EXPECT_EQ(fixture.links->searches.size(), searches);
            EXPECT_EQ(model->stateKind(), ViewKind::Content);
        }
    }
}

TEST_F(HistoryViewModelTest, TypingSearchesAtMostEveryHalfSecondWithTheLatestText) {
    fixture.links->setList(threeLinks());
    make();
    // The characters are set at 0, 80, 160, 240 and 320 ms, and the clock stands at 400 ms on
    // return, still inside the window opened by the first one.
    type("abcde", 80ms);  // five characters within 0.4 s
    EXPECT_TRUE(fixture.links->searches.isEmpty());
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    // The window runs from the first character and is not restarted by later ones. At 500 ms the
    // search goes out with the text as it is then; waiting for a pause in typing would have held
    // it until 820 ms.
    fixture.clock.advance(100ms);  // 0.5 s after the first
    ASSERT_EQ(fixture.links->searches.size(), 1);
    EXPECT_EQ(fixture.links->searches.first()->query, "abcde");
    // Once the latest text has been sent, further time alone does not send it again.
    fixture.clock.advance(2s);
    EXPECT_EQ(fixture.links->searches.size(), 1);

    fixture.links->answer(0, {found});
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    EXPECT_EQ(ids(*model), QStringList{"f"});
    // Results are one flat list without days, so their section title is empty.
    EXPECT_EQ(model->links()->index(0).data(ui::HistoryListModel::SectionRole).toString(), "");
}

TEST_F(HistoryViewModelTest, TagsSearchAtOnceAndTheLastTagOffBringsTheHistoryBack) {
    fixture.links->setList(threeLinks());
    make();
    const Tag news("t1", "news");
    // The clock is not advanced in this test: a change of tags skips the throttle that text goes
    // through.
    model->setFilterTags({news});
    ASSERT_EQ(fixture.links->searches.size(), 1);
    EXPECT_EQ(fixture.links->searches.first()->query, "");
    EXPECT_EQ(fixture.links->searches.first()->tags, QList<Tag>{news});
    fixture.links->answer(0, {});
    EXPECT_EQ(model->stateKind(), ViewKind::Empty);
    // Empty is also the state of a history without links. isSearching() is what tells the two
    // apart.
    EXPECT_TRUE(model->isSearching());  // the view words it as no results

    model->setFilterTags({});
    // Still one search: the history comes from what the model already holds, without asking the
    // repository again.
    EXPECT_EQ(fixture.links->searches.size(), 1);
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
}

TEST_F(HistoryViewModelTest, ResultsStayWhileTheHistoryChangesAndClearingShowsTheNewHistory) {
    fixture.links->setList(threeLinks());
    make();
    model->setFilterTags({Tag("t1", "news")});
    fixture.links->answer(0, {found});
    // "o" and "x" leave the history while results are shown. No further answer is given, so the
    // rows must still be those of answer 0.
    fixture.links->setList(sectioned({{newest}}));
    settleEvents();
    EXPECT_EQ(ids(*model), QStringList{"f"});

    model->setFilterTags({});
    // The model has kept up with the history behind the results, so ending the search shows the
    // list of now, not the one from before the search.
    EXPECT_EQ(ids(*model), QStringList{"n"});
}

TEST_F(HistoryViewModelTest, OnlyTheLatestSearchIsShown) {
    fixture.links->setList(threeLinks());
    make();
    model->setSearchQuery("a");
    // Each text gets its full interval, so "a" leaves as search 0 and "ab" as search 1, and both
    // are open at the same time.
    fixture.clock.advance(500ms);
    model->setSearchQuery("ab");
    fixture.clock.advance(500ms);
    ASSERT_EQ(fixture.links->searches.size(), 2);

    // The newer search answers first; the older one's late answer is dropped.
    fixture.links->answer(1, {found});
    fixture.links->answer(0, {oldest});
    EXPECT_EQ(ids(*model), QStringList{"f"});

    // A search that answers after the text was cleared leaves the history.
    model->setSearchQuery("abc");
    // Search 2 has to be on its way before the text is cleared; otherwise there would be no late
    // answer to drop.
    fixture.clock.advance(500ms);
    model->setSearchQuery("");
    fixture.clock.advance(500ms);
    fixture.links->answer(2, {oldest});
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
}

TEST_F(HistoryViewModelTest, EveryFailedSearchEndsInTheErrorState) {
    fixture.links->setList(threeLinks());
    make();
    // The last case throws an int, which a handler for std::exception would not catch. It too must
    // leave Loading, with the generic text. Only an error that carries a key of its own shows its
    // own words.
    const struct {
        const char *name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {"our own error", std::make_exception_ptr(LocalizedErrorWithKey("history.empty-search", std::nullopt)),
         localized("history.empty-search")},
        {"an error without a text of ours", std::make_exception_ptr(std::runtime_error("socket closed")),
         localized("generic-error")},
        {"not even an exception", std::make_exception_ptr(42), localized("generic-error")},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tag id differs in each pass, so the filter really changes and one search starts at
        // once. The search number therefore equals the case number: case 0 fails search 0, case 2
        // fails search 2.
        model->setFilterTags({Tag(QString::number(index), "t")});
        EXPECT_EQ(model->stateKind(), ViewKind::Loading);
        fixture.links->fail(index++, c.error);
        EXPECT_EQ(model->stateKind(), ViewKind::Error);
        EXPECT_EQ(model->errorDescription(), c.shown);
        // A failed search also takes down the rows shown before it, so no links stand beside the
        // error.
        EXPECT_EQ(model->links()->count(), 0);
    }
}

TEST_F(HistoryViewModelTest, AFailedReloadKeepsTheHistoryOnScreen) {
    fixture.links->setList(threeLinks());
    make();
    // Unlike a failed search, a failed reload neither changes the state nor empties the rows. The
    // count of reloads shows that the failing call was really made.
    fixture.links->reloadError = std::make_exception_ptr(GenericError());
    syncWait(model->reloadHistory());
    EXPECT_EQ(fixture.links->reloads, 1);
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
}

TEST_F(HistoryViewModelTest, TheSelectionFollowsEditsAndDeletions) {
    fixture.links->setList(threeLinks());
    make();
    model->setSelectedLink(older);
    EXPECT_EQ(assignedIds(), QStringList{"o"});
    // Rows count through the sections: "o" is the second link of the first one.
    EXPECT_EQ(model->selectedRow(), 1);

    // Edited elsewhere: same short address, new tags.
    ShortLink edited = older;
    edited.setTags({Tag("t2", "design")});
    fixture.links->setList(sectioned({{newest, edited}, {oldest}}));
    settleEvents();
    ASSERT_TRUE(model->selectedLink());
    EXPECT_TRUE(*model->selectedLink() == edited);
    // The id is the same, but the stream must carry the link once more, because its listeners
    // still hold the value with the old tags.
    EXPECT_EQ(assignedIds(), QStringList{"o"});
    EXPECT_EQ(model->selectedRow(), 1);

    // Unchanged history: the selection stays and nothing is sent.
    fixture.links->setList(sectioned({{newest, edited}, {oldest}}));
    settleEvents();
    EXPECT_TRUE(assignedIds().isEmpty());

    // Deleted: the newest link of the newest day.
    fixture.links->setList(sectioned({{newest}, {oldest}}));
    settleEvents();
    EXPECT_EQ(assignedIds(), QStringList{"n"});

    // Gone with the whole history: none.
    fixture.links->setList(sectioned({}));
    settleEvents();
    // The loss of the selection is sent as well, once, as an empty value, so listeners can let go
    // of the deleted link.
    EXPECT_EQ(assignedIds(), QStringList{"-"});
    EXPECT_FALSE(model->selectedLink());
    EXPECT_EQ(model->selectedRow(), -1);
}

// Ctrl+C, Edit, the QR code and the detail act on the selection: a search
// never leaves it on a link its results hide.
TEST_F(HistoryViewModelTest, ASearchKeepsTheSelectionOnItsResultsOrSelectsNone) {
    fixture.links->setList(threeLinks());
    make();
    // Checks the list model's signals and rows against the rules of Qt item models at each change.
    // In Warning mode a broken rule is logged and the test runs on.
    QAbstractItemModelTester tester{model->links(), QAbstractItemModelTester::FailureReportingMode::Warning};
    const Tag news("t1", "news");
    struct Case {
        const char *name;
        std::optional<ShortLink> before;
        QList<ShortLink> results;
        QString selected;  // id, "-" for none
    };
    const Case cases[] = {
        {"a result stays selected", older, {newest, older}, "o"},
        {"a hidden link gives way to the first result", oldest, {found, newest}, "f"},
        {"no selection takes the first result", std::nullopt, {older}, "o"},
        {"no results select none", newest, {}, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the full history first, so that c.before is a visible row when it is selected.
        // It also empties the filter, which makes setting the same tag again below a change that
        // starts a new search.
        model->clearSearch();
        model->setSelectedLink(c.before);
        assignedIds();
        model->setFilterTags({news});
        fixture.links->answer(int(fixture.links->searches.size()) - 1, c.results);
        EXPECT_EQ(model->selectedLink() ? model->selectedLink()->id() : QStringLiteral("-"), c.selected);
        // The row counts within the results, not the history. In the first case "o" is row 1 of
        // {newest, older}; in the second "f" is row 0; with no selection it is -1.
        EXPECT_EQ(model->selectedRow(), model->selectedLink() ? c.results.indexOf(*model->selectedLink()) : -1);
    }

    // A failed search hides every row: nothing stays selected either.
    model->clearSearch();
    model->setSelectedLink(newest);
    // At 600 ms a character each prefix of "news" is searched on its own. Only the last of them is
    // failed, as only the latest search decides the state.
    type(QStringLiteral("news"), 600ms);
    fixture.links->fail(int(fixture.links->searches.size()) - 1, std::make_exception_ptr(std::runtime_error("down")));
    EXPECT_EQ(model->stateKind(), ViewKind::Error);
    EXPECT_FALSE(model->selectedLink());
}

// Editing a link's tags with a tag filter on: the results are searched
// again at once, with no spinner in between, and the row changes in place.
TEST_F(HistoryViewModelTest, AnEditUnderATagFilterUpdatesItsRowAtOnce) {
    const Tag work("t3", "work");
    const ShortLink shopping = historyLink("s", "shopping", 0, tagsDomain(), {work, Tag("t4", "shopping")});
    const ShortLink other = historyLink("w", "other", 1, tagsDomain(), {work});
    fixture.links->setList(sectioned({{shopping}, {other, oldest}}));
    make();
    QAbstractItemModelTester tester{model->links(), QAbstractItemModelTester::FailureReportingMode::Warning};
    QSignalSpy removed(model->links(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model->links(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model->links(), &QAbstractItemModel::dataChanged);

    model->setFilterTags({work});
    fixture.links->answer(0, {shopping, other});
    model->setSelectedLink(shopping);
    // Showing the results has already changed rows. The spies are emptied so that they count only
    // what the edit does.
    removed.clear();
    inserted.clear();
    changed.clear();

    ShortLink edited = shopping;
    edited.setTags({work, Tag("t5", "linux")});
    fixture.links->setList(sectioned({{edited}, {other, oldest}}));
    settleEvents();
    // The filter itself was not touched: the change in the history alone sends the same tags
    // again, without any time passing. Until the answer comes the old results stay, hence Content
    // and not Loading.
    ASSERT_EQ(fixture.links->searches.size(), 2);
    EXPECT_EQ(fixture.links->searches.last()->tags, QList<Tag>{work});
    EXPECT_EQ(model->stateKind(), ViewKind::Content);
    fixture.links->answer(1, {edited, other});

    EXPECT_EQ(ids(*model), (QStringList{"s", "w"}));
    EXPECT_EQ(model->links()->index(0).data(ui::HistoryListModel::TagsRole).toStringList(),
              (QStringList{"work", "linux"}));
    // Removing and inserting the row again would give the same ids but could lose the view's place
    // and selection. The row must report dataChanged instead.
    EXPECT_EQ(removed.size() + inserted.size(), 0) << "the row is changed in place";
    EXPECT_GE(changed.size(), 1);
    ASSERT_TRUE(model->selectedLink());
    EXPECT_TRUE(*model->selectedLink() == edited);
    EXPECT_EQ(model->selectedRow(), 0);

    // Edited out of the filter: its row goes, and the selection with it.
    ShortLink unfiltered = edited;
    unfiltered.setTags({Tag("t5", "linux")});
    fixture.links->setList(sectioned({{unfiltered}, {other, oldest}}));
    settleEvents();
    // The edited link no longer carries "work", so the answer leaves it out. The selection then
    // falls to the first remaining result, "w".
    fixture.links->answer(2, {other});
    EXPECT_EQ(ids(*model), QStringList{"w"});
    ASSERT_TRUE(model->selectedLink());
    EXPECT_EQ(model->selectedLink()->id(), "w");

    // The filter off: the whole, edited history.
    model->setFilterTags({});
    EXPECT_EQ(ids(*model), (QStringList{"s", "w", "x"}));
    // The three are the filter, the edit and the edit out of the filter. Taking the filter off
    // adds none.
    EXPECT_EQ(fixture.links->searches.size(), 3);
}

TEST_F(HistoryViewModelTest, AccountAndServiceChangesResendASelectionAndLeaveNoneAlone) {
    fixture.links->setList(threeLinks());
    make();
    // Nothing is selected yet, so account, services and even a shorter history must send nothing:
    // the model does not pick a link by itself here.
    fixture.auth->setAccount(Account("user", "a@b.example", QDateTime::currentDateTimeUtc(), "A", "B"));
    fixture.services->setServices({});
    fixture.links->setList(sectioned({{older}}));
    settleEvents();
    EXPECT_TRUE(assignedIds().isEmpty());

    fixture.links->setList(threeLinks());
    settleEvents();
    model->setSelectedLink(oldest);
    // Drops the "x" sent by the selection itself, so that the next one seen can only come from the
    // change of account.
    assigned->clear();
    fixture.auth->setAccount(std::nullopt);
    settleEvents();
    EXPECT_EQ(assignedIds(), QStringList{"x"});  // still in the history: sent again
    // The list of services is the same empty one as before, and the selection is still sent again:
    // it is the change notice that counts.
    fixture.services->setServices({});
    settleEvents();
    EXPECT_EQ(assignedIds(), QStringList{"x"});
}

TEST_F(HistoryViewModelTest, OnAppearClearsTextAndTagsAndShowsTheHistoryAtOnce) {
    fixture.links->setList(threeLinks());
    make();
    model->setSearchQuery("abc");
    model->setFilterTags({Tag("t1", "news")});
    fixture.links->answer(0, {found});
    // Attached only now, so it leaves out the change made by typing "abc" and counts just the one
    // from onAppear().
    QSignalSpy queryChanged(model.get(), &HistoryViewModel::searchQueryChanged);

    model->onAppear();
    // The field bound to the query empties with it.
    EXPECT_EQ(queryChanged.size(), 1);
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_TRUE(model->filterTags().isEmpty());
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
    // The throttled step still due leaves it so.
    fixture.clock.advance(500ms);
    // The window opened by "abc" ends here, but the text is gone by then, so the tag search
    // remains the only one.
    EXPECT_EQ(fixture.links->searches.size(), 1);
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
}

// A link made while the search's results hide it is said to be hidden; the
// end of the search selects it however the search ends (the text and tags
// cleared together, the text erased at once), and another search forgets
// it.
TEST_F(HistoryViewModelTest, ANewLinkTheSearchHidesIsSelectedWhenTheSearchEnds) {
    const ShortLink made = historyLink("m", "made");
    const Tag news("t1", "news");
    // One pass hides the new link behind a search and then runs `then`, which ends that search in
    // its own way. `selected` is the link expected afterwards: "m" when the new link was
    // remembered, "o" when it was forgotten.
    struct Case {
        const char *name;
        QList<Tag> tags;
        std::function<void(HistoryViewModel &)> then;
        QString selected;  // id
    };
    const Case cases[] = {
        {"Escape over text", {}, [](HistoryViewModel &m) { m.clearSearch(); }, "m"},
        {"Escape over text and tags", {news}, [](HistoryViewModel &m) { m.clearSearch(); }, "m"},
        {"the text erased at once",
         {},
         [this](HistoryViewModel &m) {
             m.setSearchQuery("");
             fixture.clock.advance(500ms);
         },
         "m"},
        {"another search, then Escape",
         {},
         [](HistoryViewModel &m) {
             // Changing the text is enough to forget the new link, before any answer and before
             // the throttle has run. The clearing that follows therefore leaves the selection on
             // "o".
             m.setSearchQuery("olde");
             EXPECT_FALSE(m.isNewLinkHidden());
             m.clearSearch();
         },
         "o"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before left "m" in the history, so it is taken out again. The searches, in
        // contrast, pile up in the fixture across passes, which is why answers go to the last
        // number and not to a fixed one.
        fixture.links->setList(threeLinks());
        make();
        model->setSelectedLink(older);
        model->setFilterTags(c.tags);
        type("old", 600ms);
        fixture.links->answer(int(fixture.links->searches.size()) - 1, {older});

        // The link is announced before the history holds it. It counts as hidden only when an
        // answer given after the history has taken it in still lacks it.
        model->selectCreatedLink(QVariant::fromValue(made));
        EXPECT_FALSE(model->isNewLinkHidden()) << "until an answer over the new history";
        fixture.links->setList(sectioned({{made, newest, older}, {oldest}}));
        settleEvents();
        fixture.links->answer(int(fixture.links->searches.size()) - 1, {older});
        EXPECT_TRUE(model->isNewLinkHidden());
        EXPECT_EQ(model->selectedLink(), older);

        c.then(*model);
        EXPECT_FALSE(model->isNewLinkHidden());
        EXPECT_FALSE(model->isSearching());
        EXPECT_EQ(model->selectedLink() ? model->selectedLink()->id() : QStringLiteral("-"), c.selected);
        // The searches typed on the way end while their model is there.
        fixture.links->failUnanswered();
        settleEvents();
    }
}

TEST_F(HistoryViewModelTest, TagsToggleByTheirPlaceInTheListNotByHash) {
    fixture.links->setList(threeLinks());
    // Same names on two services, and tags without ids.
    const QList<Tag> tags{Tag("1", "news"), Tag("2", "news"), Tag(std::nullopt, "a"), Tag(std::nullopt, "b")};
    fixture.links->setTags(tags);
    make();
    // toggleFilterTag() works on places in allTags(), which is filled only after the event loop
    // has run.
    settleEvents();
    auto filtered = [&] {
        QList<bool> out;
        for (const QVariant &entry : model->allTagEntries()) out << entry.toMap().value("isFiltered").toBool();
        return out;
    };

    // Place 1 is the tag with id "2". Looking it up by name would hit place 0, as both are called
    // "news".
    model->toggleFilterTag(1);
    EXPECT_EQ(model->filterTags(), QList<Tag>{tags[1]});
    // Neither "a" nor "b" has an id, so matching by id alone could not tell place 2 from place 3.
    model->toggleFilterTag(3);
    EXPECT_EQ(model->filterTags(), (QList<Tag>{tags[1], tags[3]}));
    EXPECT_EQ(filtered(), (QList<bool>{false, true, false, true}));
    EXPECT_EQ(fixture.links->searches.size(), 2);
    EXPECT_EQ(fixture.links->searches.last()->tags, (QList<Tag>{tags[1], tags[3]}));

    // A second toggle removes just that tag and leaves the rest of the filter as it was.
    model->toggleFilterTag(1);
    EXPECT_EQ(model->filterTags(), QList<Tag>{tags[3]});
    model->toggleFilterTag(7);  // out of range: nothing
    EXPECT_EQ(model->filterTags(), QList<Tag>{tags[3]});
    EXPECT_EQ(model->filterTagNames(), QStringList{"b"});
}

TEST_F(HistoryViewModelTest, KeysMoveTheSelectionWithinTheRows) {
    fixture.links->setList(threeLinks());
    make();
    model->moveSelection(1);  // nothing selected: the first row
    EXPECT_EQ(model->selectedRow(), 0);
    model->moveSelection(1);
    model->moveSelection(1);
    // The steps so far run from none to row 0, 1 and 2. This one would lead to row 3, which does
    // not exist, so the selection stays on 2 and does not wrap round.
    model->moveSelection(1);  // stops at the end
    EXPECT_EQ(model->selectedRow(), 2);
    EXPECT_TRUE(*model->selectedLink() == oldest);
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedRow(), 1);
    model->clearSelection();
    model->moveSelection(-1);  // nothing selected, moving up: the last row
    EXPECT_EQ(model->selectedRow(), 2);
    model->selectRow(0);
    EXPECT_TRUE(*model->selectedLink() == newest);
    // One past the last of three rows: the call is ignored and does not clear the selection.
    model->selectRow(3);
    EXPECT_TRUE(*model->selectedLink() == newest);
}

TEST_F(HistoryViewModelTest, OpeningReloadsThenSelectsTheNewestWhenNothingIsSelected) {
    make();
    syncWait(model->open(true));
    EXPECT_EQ(fixture.links->reloads, 1);
    // The empty selection is sent even though there was none before, so listeners learn that there
    // is nothing to show.
    EXPECT_EQ(assignedIds(), QStringList{"-"});  // empty history: none

    fixture.links->setList(threeLinks());
    settleEvents();
    syncWait(model->open(false));  // a narrow window leaves the choice to the user
    EXPECT_FALSE(model->selectedLink());
    syncWait(model->open(true));
    EXPECT_EQ(assignedIds(), QStringList{"n"});
    model->setSelectedLink(oldest);
    syncWait(model->open(true));
    // Opening selects only when nothing is selected; a link chosen earlier is not replaced by the
    // newest.
    EXPECT_TRUE(*model->selectedLink() == oldest);
}

TEST_F(HistoryViewModelTest, ALateAnswerAfterTheModelIsGoneDoesNothing) {
    fixture.links->setList(threeLinks());
    make();
    model->setFilterTags({Tag("t1", "news")});
    ASSERT_EQ(fixture.links->searches.size(), 1);  // the search the answer belongs to
    // The model goes while its search is still open, so the answer below arrives with no one left
    // to take it.
    model.reset();
    assigned.reset();
    fixture.links->answer(0, {found});
    settleEvents();
    // It reached no one: nothing was reported, and a new model over the same
    // repository shows the history, not the late results.
    EXPECT_TRUE(trap.messages().isEmpty()) << trap.messages().join('\n').toStdString();
    make();
    EXPECT_FALSE(model->isSearching());
    EXPECT_EQ(ids(*model), (QStringList{"n", "o", "x"}));
    // The new model starts without the old one's filter and so sends no search of its own.
    EXPECT_EQ(fixture.links->searches.size(), 1);
}

}  // namespace
}  // namespace tessa::test

// The history list's rows: day headers only over the whole history, and
// every change applied as removals, insertions and updates of rows, checked
// by QAbstractItemModelTester (whose complaints are warnings the trap turns
// into failures), never as a reset.
#include "support/message_trap.h"
#include "uikit/history/history_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/design/day_title.h"
#include "TessalineUIKit/history/history_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <random>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::HistoryList;
using ui::HistoryListModel;

// Built on the first call and kept for the run, so the returned reference stays valid. Links made
// on it can share an id with links on tagsDomain() and still be different links.
const Domain &otherService() {
    static const Domain d = linkDomain("other.example", DomainFeatures::tags, "other-service");
    return d;
}

// Reads through data() as a view would. Booleans come out as "true" and "false", and a role
// without a value as "", so a missing value and an empty string look alike here.
QStringList column(const HistoryListModel &model, int role) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.index(row).data(role).toString();
    return out;
}

// Every signal the model sends, in order, in a short form.
struct ChangeLog {
    // The lambdas capture this, so the log must stay at one address while the model sends signals.
    // The model is the context object: the connections end with it, not with the log.
    explicit ChangeLog(HistoryListModel &model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) {
                             // Both ends are inclusive, so one new row at the top reads "insert
                             // 0-0". The numbers hold at the moment of the signal, after the
                             // entries before it took effect.
                             entries << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) {
                             entries << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &a, const QModelIndex &b) {
                             // The changed roles are left out: an entry tells which rows were
                             // updated, not what in them.
                             entries << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model, [this] { entries << "move"; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { entries << "reset"; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, [this] { entries << "layout"; });
    }
    // Empties the log as it hands it over, so the next call returns just what was sent in between.
    QStringList take() { return std::exchange(entries, {}); }
    QStringList entries;
};

// The member order matters. The trap comes first, so it is in place before the tester attaches to
// the model and is destroyed after it; the log connects last.
class HistoryListModelTest : public ::testing::Test {
protected:
    // The default locale is process-wide and the expected titles, such as "May 10, 2024", are
    // American, so it is pinned here and put back afterwards.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    MessageTrap trap;
    HistoryListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
    ChangeLog log{model};
};

// The third argument counts days back from May 10, 2024: a and b share that day, c is May 9 and d
// May 8. The counts cover three cases: 12 for a, none for b, 0 for c.
const ShortLink a = historyLink("a", "a", 0, tagsDomain(), {Tag("t1", "news")}, 12);
const ShortLink b = historyLink("b", "b", 0);
const ShortLink c = historyLink("c", "c", 1, tagsDomain(), {}, 0);
const ShortLink d = historyLink("d", "d", 2);

TEST_F(HistoryListModelTest, RowsOfTheHistoryCarryTheirDayAndSearchRowsNone) {
    model.apply(HistoryList::list(sectioned({{a, b}, {c}, {d}})));
    EXPECT_EQ(column(model, HistoryListModel::LinkIdRole), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(column(model, HistoryListModel::SectionRole),
              (QStringList{"May 10, 2024", "May 10, 2024", "May 9, 2024", "May 8, 2024"}));
    EXPECT_EQ(column(model, HistoryListModel::SectionIdRole),
              (QStringList{"2024-5-10", "2024-5-10", "2024-5-9", "2024-5-8"}));
    // Each day's header goes above its first row.
    EXPECT_EQ(column(model, HistoryListModel::IsSectionStartRole), (QStringList{"true", "false", "true", "true"}));
    EXPECT_EQ(column(model, HistoryListModel::ShortURLRole).first(), "bit.example/a");
    EXPECT_EQ(column(model, HistoryListModel::DestinationURLRole).first(), "example.com/a");
    EXPECT_EQ(model.index(0).data(HistoryListModel::TagsRole).toStringList(), QStringList{"news"});
    // A count of 0 is shown; no count shows nothing.
    EXPECT_EQ(column(model, HistoryListModel::ClickCountTextRole),
              (QStringList{localizedFormat("click-count", {"12"}), "", localizedFormat("click-count", {"0"}), ""}));
    // The text role gives "" for b, but the raw role must be invalid: read as a number, a missing
    // count would pass for c's real 0.
    EXPECT_FALSE(model.index(1).data(HistoryListModel::ClickCountRole).isValid());

    // Applied over the four rows above, not to an empty model, so the step from history to search
    // is also covered by the reset check below.
    model.apply(HistoryList::search({d, a}));
    EXPECT_EQ(column(model, HistoryListModel::LinkIdRole), (QStringList{"d", "a"}));
    EXPECT_EQ(column(model, HistoryListModel::SectionRole), (QStringList{"", ""}));
    EXPECT_EQ(column(model, HistoryListModel::IsSectionStartRole), (QStringList{"false", "false"}));
    EXPECT_FALSE(log.entries.contains("reset"));
}

TEST_F(HistoryListModelTest, ChangesArriveAsInsertionsRemovalsAndUpdates) {
    // Same id and service as a but other tags, so the row has to be updated in place instead of
    // removed and inserted.
    ShortLink aTagged = a;
    aTagged.setTags({Tag("t1", "news"), Tag("t2", "design")});
    const ShortLink e = historyLink("e", "e", 0);
    // The same id on another service is another row.
    const ShortLink bElsewhere = historyLink("b", "b", 0, otherService());

    struct Case {
        const char *name;
        ShortLinkList before;
        ShortLinkList after;
        QStringList signalsSent;
    };
    // Signals are compared in order, with row numbers as they stand at each step. In "a link that
    // moved up", e leaves row 2, enters at row 0, and a, now at row 1, is updated because it lost
    // its header. In "a link that changed its day", b gains the header at row 1 and c loses it at
    // row 2, which makes one update, 1-2. When c's day goes, d keeps its own header, so the
    // removal stands alone.
    const Case cases[] = {
        // The header moves from a's row to e's.
        {"a new link on top", sectioned({{a, b}, {c}}), sectioned({{e, a, b}, {c}}), {"insert 0-0", "change 1-1"}},
        {"a deleted link", sectioned({{a, b}, {c}}), sectioned({{a}, {c}}), {"remove 1-1"}},
        {"an edited link", sectioned({{a, b}, {c}}), sectioned({{aTagged, b}, {c}}), {"change 0-0"}},
        {"a day that went", sectioned({{a, b}, {c}, {d}}), sectioned({{a, b}, {d}}), {"remove 2-2"}},
        {"a link that changed its day",
         ShortLinkList({day(0, {a, b}), day(1, {c})}),
         ShortLinkList({day(0, {a}), day(1, {b, c})}),
         {"change 1-2"}},
        {"a link that moved up",
         sectioned({{a, b, e}}),
         sectioned({{e, a, b}}),
         {"remove 2-2", "insert 0-0", "change 1-1"}},
        {"another service's link with the same id",
         sectioned({{a, b}}),
         sectioned({{a, b, bElsewhere}}),
         {"insert 2-2"}},
        {"a link two services report", sectioned({{a, b}}), sectioned({{a, b, b}}), {"insert 2-2"}},
        {"nothing changed", sectioned({{a, b}, {c}}), sectioned({{a, b}, {c}}), {}},
        {"everything went", sectioned({{a, b}, {c}}), sectioned({}), {"remove 0-2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.clear();
        model.apply(HistoryList::list(c.before));
        // Drops what clear() and the first apply() sent, leaving the signals of the step under
        // test.
        log.take();
        model.apply(HistoryList::list(c.after));
        EXPECT_EQ(log.take(), c.signalsSent);
        QStringList ids;
        for (const auto &section : c.after.sections())
            for (const ShortLink &link : section.links()) ids << link.id();
        EXPECT_EQ(column(model, HistoryListModel::LinkIdRole), ids);
        for (int row = 0; row < model.count(); ++row) {
            const ShortLink &shown = model.linkAt(row);
            // Compares links, not row numbers: when a link is reported twice, rowOf() can name
            // just one of the two equal rows.
            EXPECT_TRUE(shown == model.linkAt(model.rowOf(shown))) << row;
        }
    }
}

// Any list into any other: the rows end as the new list, one link per row,
// without a reset.
TEST_F(HistoryListModelTest, RandomHistoriesEndAsTheirRows) {
    // The fixed seed repeats the same rounds on each run with one standard library; std::shuffle
    // may order differently in another.
    std::mt19937 random(7);
    QList<ShortLink> pool;
    for (int i = 0; i < 30; ++i) {
        // The pool ends with 35 links: 30 plus one more for 0, 7, 14, 21 and 28. Ids 7, 14 and 28
        // are then on two services, while 0 and 21 are twice on the same one, differing in their
        // click count.
        pool << historyLink(QString::number(i), QStringLiteral("s%1").arg(i), i % 4,
                            i % 3 ? tagsDomain() : otherService(), {}, i);
        // Some ids on two services.
        if (i % 7 == 0) pool << historyLink(QString::number(i), QStringLiteral("s%1").arg(i), i % 4, otherService());
    }
    // The model is not cleared between rounds, so each round starts from the rows the previous one
    // left, be they a history or a search.
    for (int round = 0; round < 300; ++round) {
        QList<ShortLink> chosen;
        for (const ShortLink &link : pool)
            if (random() % 3 == 0) chosen << link;
        std::shuffle(chosen.begin(), chosen.end(), random);
        // Some edited in place.
        for (ShortLink &link : chosen)
            if (random() % 5 == 0) link.setClickCount(int(random() % 100));
        if (random() % 4 == 0 && !chosen.isEmpty()) chosen << chosen.first();  // reported twice
        const bool search = random() % 3 == 0;
        if (search) {
            model.apply(HistoryList::search(chosen));
        } else {
            QList<QList<ShortLink>> days(3);
            // Deals the links out in turn, whatever their own dates: with five, day 0 gets 0 and
            // 3, day 1 gets 1 and 4, day 2 gets 2.
            for (int i = 0; i < chosen.size(); ++i) days[i % 3] << chosen[i];
            model.apply(HistoryList::list(sectioned(days)));
        }
        ASSERT_EQ(model.count(), chosen.size()) << round;
        QList<ShortLink> shown;
        for (int row = 0; row < model.count(); ++row) shown << model.linkAt(row);
        QList<ShortLink> expected = chosen;
        if (!search) {
            expected.clear();
            // Rebuilds the dealt order day by day, so five links are expected as 0, 3, 1, 4, 2.
            for (int day = 0; day < 3; ++day)
                for (int i = day; i < chosen.size(); i += 3) expected << chosen[i];
        }
        // Equality includes the click count, so a row still showing its value from before an edit
        // fails too.
        ASSERT_TRUE(shown == expected) << round;
    }
    // The log is never taken in this test, so one look covers all the rounds.
    EXPECT_FALSE(log.entries.contains("reset"));
    EXPECT_FALSE(log.entries.contains("layout"));
}

TEST_F(HistoryListModelTest, TheSelectionMarksEveryEqualRowAndOnlyThoseChange) {
    model.apply(HistoryList::list(sectioned({{a, b}, {c}})));
    log.take();
    model.setSelection(b);
    EXPECT_EQ(column(model, HistoryListModel::IsSelectedRole), (QStringList{"false", "true", "false"}));
    EXPECT_EQ(log.take(), QStringList{"change 1-1"});

    // An edited copy is another link: nothing reads as selected.
    ShortLink edited = b;
    // The copy keeps b's id, but selection and rowOf() go by the whole link: b's row loses its
    // mark and rowOf() finds no row, giving -1.
    edited.setClickCount(3);
    model.setSelection(edited);
    EXPECT_EQ(column(model, HistoryListModel::IsSelectedRole), (QStringList{"false", "false", "false"}));
    model.setSelection(std::nullopt);
    EXPECT_EQ(model.rowOf(c), 2);
    EXPECT_EQ(model.rowOf(edited), -1);
}

TEST(DayTitle, ShowsYearAbbreviatedMonthAndDayInTheLocalesOrder) {
    // At 23:30 a conversion to UTC would move the date to May 2 in zones behind UTC, so the title
    // has to use the local day.
    const QDateTime date(QDate(2024, 5, 1), QTime(23, 30));  // local time, late in the day
    EXPECT_EQ(ui::dayTitle(date, QLocale(QLocale::English, QLocale::UnitedStates)), "May 1, 2024");
    EXPECT_EQ(ui::dayTitle(date, QLocale(QLocale::English, QLocale::UnitedKingdom)), "1 May 2024");
    EXPECT_EQ(ui::dayTitle(date, QLocale(QLocale::German, QLocale::Germany)), "1. Mai 2024");
}

}  // namespace
}  // namespace tessa::test

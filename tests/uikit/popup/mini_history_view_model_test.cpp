/*
 * Exercises the short list of recent links: which links it takes from a history, how its rows
 * follow later histories, and what the row actions do. A test puts a ShortLinkList into the
 * fixture's links repository, builds a MiniHistoryViewModel over the same container and reads it
 * back through its roles. The list present at construction is there at once, while a later one
 * reaches the rows when the event loop runs, hence the processEvents() between setList() and the
 * checks. Opened and shared addresses land in a RecordingUrlOpener, installed through a static
 * setter and taken out again before the results are checked.
 */
#include "TessalineUIKit/popup/mini_history_view_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"
#include "app/app_test_container.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using tessa::Domain;
using tessa::DomainFeatures;
using tessa::ShortLink;
using tessa::ShortLinkList;
using tessa::Tag;
using tessa::Navigation;
using tessa::ui::MiniHistoryViewModel;
using tessa::test::TestContainer;

namespace {

const QDateTime created(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC);

// The destination has a port and a query so that the formatted address can be checked for both.
// The id doubles as the slug and as the path of the short address. Left out, the click count is
// unknown, which is not the same as 0.
ShortLink link(const QString &id, std::optional<qint64> clicks = std::nullopt, QList<Tag> tags = {}) {
    return ShortLink(id, QUrl("https://short.test/" + id), QUrl("https://example.com:8080/path/" + id + "?q=1"),
                     tessa::test::testDomain(), id, created, tags, clicks, std::nullopt);
}

// Sections of the given link ids, in order.
ShortLinkList history(const QList<QStringList> &sections) {
    QList<ShortLinkList::Section> list;
    for (const QStringList &ids : sections) {
        QList<ShortLink> links;
        for (const QString &id : ids) links << link(id);
        // The id comes from the number of sections already in the list, so they run day-0, day-1
        // and so on and stay distinct even where two sections are empty.
        list << ShortLinkList::Section("day-" + QString::number(list.size()), created, links);
    }
    return ShortLinkList(list);
}

QStringList ids(const MiniHistoryViewModel &model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), MiniHistoryViewModel::LinkIdRole).toString();
    return out;
}

// Each test gets a container of its own, so no list, reload count or clipboard text carries over.
// The reference points into c and has to stay declared after it.
class MiniHistory : public testing::Test {
protected:
    TestContainer c;
    Navigation &navigation = c.container.navigation();
};

TEST_F(MiniHistory, ShowsTheFirstThreeLinksSectionBySection) {
    const struct {
        const char *what;
        QList<QStringList> sections;
        // In the last case the cut falls inside a section: a takes the first place, the empty
        // section none, b and c the other two, and d and e are left out.
        QStringList shown;
    } cases[] = {
        {"empty history", {}, {}},
        {"empty sections", {{}, {}}, {}},
        {"two links", {{"a", "b"}}, {"a", "b"}},
        {"across sections, in order", {{"a"}, {}, {"b", "c", "d"}, {"e"}}, {"a", "b", "c"}},
    };
    for (const auto &testCase : cases) {
        c.links->setList(history(testCase.sections));
        // Built after setList() and read without a turn of the event loop, so the rows have to
        // come from the list read at construction.
        MiniHistoryViewModel model(c.container);
        EXPECT_EQ(ids(model), testCase.shown) << testCase.what;
        EXPECT_EQ(model.count(), testCase.shown.size()) << testCase.what;
    }
}

TEST_F(MiniHistory, FollowsLaterListsOnlyKeepingRowsByIdentity) {
    c.links->setList(history({{"a", "b", "c"}}));
    MiniHistoryViewModel model(c.container);
    // Stops the test as soon as a signal and the model's real rows disagree, which the checks on
    // single signals below would not show.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &MiniHistoryViewModel::countChanged);
    // The list published on subscription was the one read at construction.
    QCoreApplication::processEvents();
    EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty());

    // A new link: slides in at the top, the former third goes at the bottom.
    c.links->setList(history({{"new", "a", "b", "c"}}));
    EXPECT_EQ(ids(model), (QStringList{"a", "b", "c"})) << "arrives in a later loop turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(model), (QStringList{"new", "a", "b"}));
    ASSERT_EQ(inserted.size(), 1);
    // Argument 1 of rowsInserted and rowsRemoved is the first row concerned; argument 0 is the
    // parent index.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    ASSERT_EQ(removed.size(), 1);
    // Row 2 also fixes the order: c is taken out of a, b, c before the new link goes in. After the
    // insertion it would have been row 3.
    EXPECT_EQ(removed[0][1].toInt(), 2);
    // The rows go from three to two and back within one update, so the signal has to depend on the
    // count before and after the whole update, not on the single steps.
    EXPECT_TRUE(count.isEmpty()) << "still three";

    // A changed click count is a change of its row only.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ShortLinkList clicked = history({{"new", "a", "b"}});
    auto sections = clicked.sections();
    // These are local copies, so the changed link has to be written back through the section and
    // then the list to reach the history.
    auto links = sections[0].links();
    // Same id, service and addresses as before and only the count differs, so the row has to be
    // recognised as the same one and updated in place.
    links[1] = link("a", 7);
    sections[0].setLinks(links);
    clicked.setSections(sections);
    c.links->setList(clicked);
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);

    // Reordered and shrunk, then emptied.
    c.links->setList(history({{"b"}, {"new"}}));
    QCoreApplication::processEvents();
    // The order comes from the sections again: b stands in the first, new in the second, and a is
    // gone.
    EXPECT_EQ(ids(model), (QStringList{"b", "new"}));
    c.links->setList(history({}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ids(model).isEmpty());
    // Three rows to two, then two to none: one signal for each change of the count over the whole
    // test.
    EXPECT_EQ(count.size(), 2);
    // A reset would make a view drop and rebuild all its rows, losing the sliding in and out that
    // insertions and removals allow.
    EXPECT_TRUE(reset.isEmpty());
}

// A link is identified by more than its id. Matched by id alone, the remaining link could be taken
// for the first row with new contents, which would show as a dataChanged or as the removal of row
// 1 instead of row 0.
TEST_F(MiniHistory, TellsLinksOfTheSameIdOnTwoServicesApart) {
    const ShortLink here = link("a");
    const ShortLink elsewhere(
        here.id(), QUrl("https://other.test/a"), here.destinationURL(),
        Domain("domain-other.test", "other.test", DomainFeatures(0), "other-service", std::nullopt, std::nullopt),
        here.slug(), created, {}, std::nullopt, std::nullopt);
    c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {here, elsewhere})}));
    MiniHistoryViewModel model(c.container);
    ASSERT_EQ(model.count(), 2);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The first service's link goes: its row goes, the other's stays as it was.
    c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {elsewhere})}));
    QCoreApplication::processEvents();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(model.data(model.index(0), MiniHistoryViewModel::ShortURLRole).toString(), "other.test/a");
}

TEST_F(MiniHistory, RowsCarryTheFormattedAddressesClickCountAndTags) {
    ShortLinkList list = history({{"x", "y"}});
    auto sections = list.sections();
    // The second tag has no id; its name has to appear all the same. The second link has neither
    // tags nor a count and covers the empty texts.
    sections[0].setLinks({link("x", 0, {Tag("t1", "news"), Tag(std::nullopt, "work")}), link("y")});
    list.setSections(sections);
    c.links->setList(list);
    MiniHistoryViewModel model(c.container);

    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::ShortURLRole).toString(), "short.test/x");
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::DestinationURLRole).toString(), "example.com:8080/path/x?q=1");
    // A count of 0 is a count.
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::ClickCountTextRole).toString(),
              tessa::localizedFormat("click-count", {"0"}));
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::TagsRole).toStringList(), (QStringList{"news", "work"}));
    // The row's buttons name their link for assistive tools.
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::CopyNameRole).toString(),
              tessa::localizedFormat("mini-history.copy.accessibility-label", {"short.test/x"}));
    EXPECT_EQ(model.data(first, MiniHistoryViewModel::MenuNameRole).toString(),
              tessa::localizedFormat("mini-history.menu.accessibility-label", {"short.test/x"}));
    const QModelIndex second = model.index(1);
    // An unknown count gives an empty text, where the 0 above gives a formatted one.
    EXPECT_TRUE(model.data(second, MiniHistoryViewModel::ClickCountTextRole).toString().isEmpty());
    EXPECT_TRUE(model.data(second, MiniHistoryViewModel::TagsRole).toStringList().isEmpty());
}

TEST_F(MiniHistory, ShowingReloadsTheHistoryUnlessEmptyAndIgnoresAFailure) {
    MiniHistoryViewModel empty(c.container);
    // This model was built while the history held nothing, so showing it asks for no reload.
    empty.onAppear();
    EXPECT_EQ(c.links->reloads, 0);

    c.links->setList(history({{"a"}}));
    MiniHistoryViewModel model(c.container);
    model.onAppear();
    // The reload runs on the event loop after onAppear() has returned, so its count is waited for.
    EXPECT_TRUE(tessa::test::waitUntil([&] { return c.links->reloads == 1; }));

    c.links->reloadFails = true;
    model.onAppear();
    // The repository counts attempts, so the failing reload is the second. The events processed
    // next give the failure a chance to reach the model before its row is checked.
    EXPECT_TRUE(tessa::test::waitUntil([&] { return c.links->reloads == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(model), QStringList{"a"});
}

TEST_F(MiniHistory, RowActionsCopyOpenAnalyticsOpenAndShare) {
    c.links->setList(history({{"a", "b"}}));
    MiniHistoryViewModel model(c.container);
    // Records addresses instead of passing them to the desktop, so no browser or mail program
    // starts during the test.
    auto opener = std::make_shared<tessa::test::RecordingUrlOpener>();
    tessa::URLOpener::setPlatformOpener(opener);

    model.copy(1);
    EXPECT_EQ(c.clipboard.text().value_or(QString()), "https://short.test/b");
    EXPECT_EQ(c.pasteboard->lastCopiedURL(), QUrl("https://short.test/b")) << "not shortened again";

    std::optional<ShortLink> shown;
    // The lambda runs within the emission, which is why shown can be checked directly after
    // openAnalytics().
    QObject::connect(&navigation, &Navigation::showHistory, [&](const std::optional<ShortLink> &l) { shown = l; });
    model.openAnalytics(0);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->id(), "a");

    model.openInBrowser(0);
    model.shareByEmail(1);
    model.copy(5);  // no such row: nothing
    // Put back before the checks, so that the recorder does not stay installed for later tests.
    tessa::URLOpener::setPlatformOpener(nullptr);
    EXPECT_EQ(opener->opened, (QList<QUrl>{QUrl("https://short.test/a")}));
    // The share is a mail without a recipient whose body is the short address, with its colon and
    // slashes percent-encoded as a query value needs.
    EXPECT_EQ(opener->composed, (QList<QUrl>{QUrl::fromEncoded("mailto:?body=https%3A%2F%2Fshort.test%2Fb")}));
    // Still the address copied first, so neither the share nor the row out of range touched the
    // clipboard.
    EXPECT_EQ(c.clipboard.text().value_or(QString()), "https://short.test/b");
}

// A row's link that nothing opens is said: no browser (or mail program)
// took it, or it is no web address and was handed to nothing.
TEST_F(MiniHistory, RowActionsThatOpenNothingSaySo) {
    const struct {
        const char *what;
        QString shortURL;
        bool browserOpens;
        bool share;
        // Whether the platform opener gets the address at all. A refused address stops before it,
        // so that case counts as unopened even though browserOpens is true.
        bool handedOver;
        bool unopened;
        bool refused;
    } cases[] = {
        {"opened", "https://short.test/a", true, false, true, false, false},
        {"no browser", "https://short.test/a", false, false, true, true, false},
        {"no mail program", "https://short.test/a", false, true, true, true, false},
        {"a stored file link", "file:///etc/passwd", true, false, false, true, true},
        {"a stored program link", "steam://run/12345", true, false, false, true, true},
        {"a stored e-mail link", "mailto:someone@example.org?attach=/etc/passwd", true, false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop variable hides the fixture's c, hence this->c. The link is built by hand
        // because link() gives every address the https scheme.
        this->c.links->setList(ShortLinkList({ShortLinkList::Section(
            "day", created,
            {ShortLink("a", QUrl(c.shortURL), QUrl("https://example.com/"), tessa::test::testDomain(), "a", created, {},
                       std::nullopt, std::nullopt)})}));
        MiniHistoryViewModel model(this->c.container);
        auto opener = std::make_shared<tessa::test::RecordingUrlOpener>();
        opener->opens = c.browserOpens;
        tessa::URLOpener::setPlatformOpener(opener);
        if (c.share)
            model.shareByEmail(0);
        else
            model.openInBrowser(0);
        tessa::URLOpener::setPlatformOpener(nullptr);
        // Only the share is a new e-mail.
        EXPECT_EQ((c.share ? opener->composed : opener->opened).size(), c.handedOver ? 1 : 0);
        EXPECT_EQ((c.share ? opener->opened : opener->composed).size(), 0);
        EXPECT_EQ(model.opener()->unopened(), c.unopened);
        EXPECT_EQ(model.opener()->refused(), c.refused);
    }
}

}  // namespace

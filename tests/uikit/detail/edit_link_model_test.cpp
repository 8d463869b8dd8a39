// The edit-link model: what counts as a change, what a save sends (a changed
// destination as the validator reads it; an unchanged one as stored, even
// when it would no longer pass), and how its state moves.
#include "support/sync_wait.h"
#include "uikit/detail/detail_actions_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/detail/edit_link_model.h"
#include "platform/clock/clock.h"

#include <QSignalSpy>

#include "platform/clock/clock.h"

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using CRUDKind = ui::CRUDStateKind::Kind;
using ui::EditLinkModel;

// The destination most links here start from. It is unchanged in the rows that set no destination,
// which is why those expect exactly this text to be sent.
const QString stored = QStringLiteral("https://example.com/page");

// One row of the table below: what the link holds, what is typed, and what has to come out. The
// rows are filled by position, so a new field belongs at the end or has to be added to every row.
struct EditCase {
    const char *name;
    Domain domain;
    QString storedDestination;
    // Typed into the fields; none leaves a field as it was.
    std::optional<QString> destination;
    // An empty list is not the same as none: it would be typed in and remove all tags, while none
    // leaves the link's "a" and "b".
    std::optional<QStringList> tags;
    bool valid;
    // The recorded event; empty for none.
    QString event;
    // The update sent; none when the repository is not called.
    std::optional<QString> sentDestination;
    // Compared only when an update is sent; rows without one leave it empty.
    QStringList sentTags;
};

class EditTest : public ::testing::TestWithParam<EditCase> {};

// The rows fall into three outcomes. Invalid input records nothing, sends nothing and stays idle.
// An unchanged link records its event and announces success, yet sends nothing and stays idle as
// well. A real change records, sends one update and ends in success.
TEST_P(EditTest, SendsWhatChangedAsTheValidatorReadsIt) {
    const EditCase &c = GetParam();
    DetailActionsFixture f;
    EditLinkModel model(f.container, linkOn(c.domain, c.storedDestination, {"a", "b"}));
    if (c.destination) model.setDestinationURL(*c.destination);
    if (c.tags) model.setTags(*c.tags);
    QSignalSpy succeeded(&model, &EditLinkModel::succeeded);

    EXPECT_EQ(model.isInputValid(), c.valid);
    // Runs the submission to its end before returning, so the checks below see the final state and
    // not one on the way.
    syncWait(model.submit());

    EXPECT_EQ(f.analytics->described, c.event.isEmpty() ? QStringList{} : QStringList{c.event});
    // Has to be an ASSERT, since the first update is read right after it.
    ASSERT_EQ(f.links->updates.size(), c.sentDestination ? 1 : 0);
    if (c.sentDestination) {
        EXPECT_EQ(f.links->updates[0].destinationURL, *c.sentDestination);
        EXPECT_EQ(f.links->updates[0].tags, c.sentTags);
        EXPECT_EQ(model.stateKind(), CRUDKind::Success);
    } else {
        EXPECT_EQ(model.stateKind(), CRUDKind::Idle);
    }
    // Follows the event and not the update: an unchanged link counts as succeeded too, so that
    // whoever waits for the signal can finish.
    EXPECT_EQ(succeeded.size(), c.event.isEmpty() ? 0 : 1);
}

// Events are compared as whole texts, so the order of the properties matters as much as their
// values.
const QString neither = QStringLiteral("edit_link {destination_changed=false, tags_changed=false}");
const QString tagsOnly = QStringLiteral("edit_link {destination_changed=false, tags_changed=true}");
const QString destinationOnly = QStringLiteral("edit_link {destination_changed=true, tags_changed=false}");

// Tags are compared as a list, so another order or a repeated tag counts as a change and is sent
// just as typed. In "destinationEmpty" the tags change as well, but the invalid destination holds
// back the whole save. The row names become part of the test names, so they have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, EditTest,
    ::testing::Values(
        // Nothing changed: the link goes back as it is, without a call.
        EditCase{"noChange", deletingDomain(), stored, std::nullopt, std::nullopt, true, neither, std::nullopt, {}},
        EditCase{"tagsReordered",
                 deletingDomain(),
                 stored,
                 std::nullopt,
                 QStringList{"b", "a"},
                 true,
                 tagsOnly,
                 stored,
                 {"b", "a"}},
        EditCase{"tagRepeated",
                 deletingDomain(),
                 stored,
                 std::nullopt,
                 QStringList{"a", "b", "b"},
                 true,
                 tagsOnly,
                 stored,
                 {"a", "b", "b"}},
        // A changed destination goes out normalised, with all the tags.
        EditCase{"destinationNormalised",
                 deletingDomain(),
                 stored,
                 QStringLiteral("https://EXAMPLE.com/new"),
                 std::nullopt,
                 true,
                 destinationOnly,
                 QStringLiteral("https://example.com/new"),
                 {"a", "b"}},
        EditCase{"destinationInvalid",
                 deletingDomain(),
                 stored,
                 QStringLiteral("not an address"),
                 std::nullopt,
                 false,
                 {},
                 std::nullopt,
                 {}},
        EditCase{
            "destinationEmpty", deletingDomain(), stored, QString(), QStringList{"c"}, false, {}, std::nullopt, {}},
        // A stored destination the validator refuses today still lets the
        // tags be saved, and goes back unchanged.
        EditCase{"storedDestinationInvalid",
                 tagsDomain(),
                 QStringLiteral("https://intranet/page"),
                 std::nullopt,
                 QStringList{"a"},
                 true,
                 tagsOnly,
                 QStringLiteral("https://intranet/page"),
                 {"a"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The two domains each allow just one of the two edits, so neither permission can be mistaken for
// the other. The last check shows that building a model records no event.
TEST(EditLinkModel, StartsFromTheLinkAndOffersWhatItsDomainAllows) {
    DetailActionsFixture f;
    EditLinkModel tags(f.container, linkOn(tagsDomain(), stored, {"x"}));
    EXPECT_EQ(tags.destinationURL(), stored);
    EXPECT_EQ(tags.tags(), QStringList{"x"});
    EXPECT_TRUE(tags.supportsTags());
    EXPECT_FALSE(tags.canUpdateDestination());
    EditLinkModel destination(f.container, linkOn(destinationOnlyDomain()));
    EXPECT_FALSE(destination.supportsTags());
    EXPECT_TRUE(destination.canUpdateDestination());
    EXPECT_TRUE(f.analytics->described.isEmpty());
}

TEST(EditLinkModel, ASaveLoadsThenTakesTheUpdatedLinkAnnouncesItAndEmptiesTheFields) {
    DetailActionsFixture f;
    // Holds the update back until release(), which gives the test time to see the loading state.
    f.links->gated = true;
    EditLinkModel model(f.container, linkOn(deletingDomain(), stored, {"a"}));
    model.setDestinationURL(QStringLiteral("https://example.com/new"));
    std::vector<CRUDKind> states;
    QObject::connect(&model, &EditLinkModel::stateChanged, [&] { states.push_back(model.stateKind()); });
    std::optional<QString> destinationWhenSucceeded;
    // Fixes the order a listener relies on: when `succeeded` arrives, link() already holds the new
    // destination, but the state is still loading.
    QObject::connect(&model, &EditLinkModel::succeeded, [&] {
        destinationWhenSucceeded = model.link()->destinationURLText();
        EXPECT_EQ(model.stateKind(), CRUDKind::Loading) << "succeeded comes before success";
    });

    // Unlike submit(), this returns while the save is still under way, and the state has to be
    // loading by then without any events having run.
    model.startSubmit();
    EXPECT_EQ(model.stateKind(), CRUDKind::Loading);
    f.links->release();
    ASSERT_TRUE(waitUntil([&] { return model.stateKind() == CRUDKind::Success; }));

    // The complete list, so a repeated state or a short return to idle would fail too.
    EXPECT_EQ(states, (std::vector<CRUDKind>{CRUDKind::Loading, CRUDKind::Success}));
    EXPECT_EQ(destinationWhenSucceeded, QStringLiteral("https://example.com/new"));
    EXPECT_EQ(model.destinationURL(), QString());
    EXPECT_EQ(model.tags(), QStringList());
}

TEST(EditLinkModel, SaveShowsSavedForThreeSecondsOnTheClock) {
    DetailActionsFixture f;
    FakeClock clock;
    // Set before the model is built from the container, so that the time of the button runs on the
    // fake clock and the test need not wait.
    f.container.setAppStores({.clock = &clock});
    EditLinkModel model(f.container, linkOn(deletingDomain(), stored, {"a"}));
    f.links->gated = true;
    model.setDestinationURL(QStringLiteral("https://example.com/new"));
    model.startSubmit();
    EXPECT_EQ(model.buttonState(), EditLinkModel::ButtonState::Loading);
    f.links->release();
    ASSERT_TRUE(waitUntil([&] { return model.stateKind() == CRUDKind::Success; }));
    EXPECT_EQ(model.buttonState(), EditLinkModel::ButtonState::Success);
    // Checks both sides of the limit: at 2999 ms the button still shows success, and one more
    // millisecond, 3000 in all, brings it back.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(model.buttonState(), EditLinkModel::ButtonState::Success);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model.buttonState(), EditLinkModel::ButtonState::Create);
}

// An error thrown by the repository and the text the user has to see for it.
struct FailureCase {
    const char *name;
    std::exception_ptr error;
    QString shown;
};

class EditFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EditFailureTest, AFailedSaveKeepsTheFieldsAndShowsTheError) {
    const FailureCase &c = GetParam();
    DetailActionsFixture f;
    const ShortLink link = linkOn(deletingDomain(), stored, {"a"});
    const std::exception_ptr error = c.error;
    // The return type is spelled out because the body only throws; left to deduction it would be
    // void and would not fit the handler.
    f.links->respondToUpdate = [error](const DetailLinkRepository::Update &) -> ShortLink {
        std::rethrow_exception(error);
    };
    EditLinkModel model(f.container, link);
    // Without a change the model would not call the repository at all, and the error would never
    // be thrown.
    model.setTags({"a", "b"});
    QSignalSpy succeeded(&model, &EditLinkModel::succeeded);

    syncWait(model.submit());

    EXPECT_EQ(model.stateKind(), CRUDKind::Failure);
    EXPECT_EQ(model.errorDescription(), c.shown);
    // The input survives so that the user can try again, and the link stays the old one because no
    // update came back.
    EXPECT_EQ(model.tags(), (QStringList{"a", "b"}));
    EXPECT_EQ(model.link(), link);
    EXPECT_EQ(succeeded.size(), 0);
    // A second try starts over from loading.
    f.links->respondToUpdate = [](const DetailLinkRepository::Update &u) { return u.link; };
    syncWait(model.submit());
    EXPECT_EQ(model.stateKind(), CRUDKind::Success);
}

// An error with a localized text of its own is shown as it is. Any other one, like the runtime
// error here, is shown with the text of GenericError, so "decoding" never appears.
INSTANTIATE_TEST_SUITE_P(
    Errors, EditFailureTest,
    ::testing::Values(FailureCase{"ours",
                                  std::make_exception_ptr(LocalizedErrorWithKey(QStringLiteral("edit-link.title"),
                                                                                std::nullopt)),
                                  localized(QStringLiteral("edit-link.title"))},
                      FailureCase{"foreign", std::make_exception_ptr(std::runtime_error("decoding")),
                                  ui::AnyLocalizedError::from(GenericError()).errorDescription()}),
    [](const auto &info) { return std::string(info.param.name); });

// The event belongs to showing the form and is recorded exactly once, by onAppear().
TEST(EditLinkModel, RecordsTheFormShowing) {
    DetailActionsFixture f;
    EditLinkModel model(f.container, linkOn(deletingDomain()));
    model.onAppear();
    EXPECT_EQ(f.analytics->described, QStringList{"view_edit_link_form"});
}

}  // namespace
}  // namespace tessa::test

// The history window's sheet model: every assignment of the create-sheet
// flag is repeated, a created link hides the sheet, the edit requests drive
// the edit sheet synchronously, and the window's search field is enabled
// exactly while no sheet shows.
#include "uikit/history/history_fixture.h"

#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::HistoryContainerModel;
using ui::HistoryViewModel;

QList<bool> flags(QSignalSpy &spy) {
    QList<bool> out;
    for (const QList<QVariant> &call : spy) out << call.first().toBool();
    spy.clear();
    return out;
}

TEST(HistoryContainerModel, EveryAssignmentOfTheCreateFlagIsRepeated) {
    HistoryFixture fixture;
    HistoryContainerModel model;
    QSignalSpy assigned(&model, &HistoryContainerModel::createLinkSheetAssigned);
    QSignalSpy changed(&model, &HistoryContainerModel::isShowingCreateLinkSheetChanged);
    EXPECT_FALSE(model.isShowingCreateLinkSheet());
    EXPECT_FALSE(model.editingLink());

    model.showCreateSheet();
    model.showCreateSheet();
    EXPECT_EQ(flags(assigned), (QList<bool>{true, true}));
    EXPECT_EQ(changed.size(), 1);
    // Tracked on every call, also while shown.
    EXPECT_EQ(fixture.analytics->described, (QStringList{"open_create_link_sheet", "open_create_link_sheet"}));

    // A created link hides the sheet before the send returns; another one
    // while hidden stores false again.
    model.sendCreateLinkSuccess(QUrl("https://bit.example/abc"));
    EXPECT_FALSE(model.isShowingCreateLinkSheet());
    model.sendCreateLinkSuccess(QUrl("https://bit.example/def"));
    EXPECT_EQ(flags(assigned), (QList<bool>{false, false}));

    model.hideCreateSheet();
    EXPECT_EQ(flags(assigned), QList<bool>{false});
    EXPECT_EQ(fixture.analytics->described.size(), 2);  // hiding records nothing
}

TEST(HistoryContainerModel, EditRequestsDriveTheEditSheetAndTheSearchField) {
    HistoryFixture fixture;
    HistoryContainerModel model;
    QSignalSpy editingChanged(&model, &HistoryContainerModel::editingLinkChanged);
    QSignalSpy searchChanged(&model, &HistoryContainerModel::isSearchEnabledChanged);
    EXPECT_TRUE(model.isSearchEnabled());

    model.sendEditLink(std::nullopt);  // nothing being edited: stays so
    EXPECT_FALSE(model.isEditingLink());
    EXPECT_EQ(editingChanged.size(), 0);

    const ShortLink first = historyLink("a", "a");
    const ShortLink second = historyLink("b", "b");
    model.sendEditLink(first);
    EXPECT_TRUE(*model.editingLink() == first);
    EXPECT_FALSE(model.isSearchEnabled());
    model.sendEditLink(second);  // replaces the one being edited
    EXPECT_TRUE(*model.editingLink() == second);
    const QVariant value = model.editingLinkValue();
    ASSERT_EQ(value.metaType(), QMetaType::fromType<ShortLink>());
    EXPECT_TRUE(*static_cast<const ShortLink *>(value.constData()) == second);

    // Both sheets: the field comes back only when both are gone.
    model.showCreateSheet();
    model.closeEditSheet();
    EXPECT_FALSE(model.isSearchEnabled());
    model.hideCreateSheet();
    EXPECT_TRUE(model.isSearchEnabled());
    EXPECT_EQ(searchChanged.size(), 2);
    EXPECT_FALSE(model.editingLinkValue().isValid());
}

TEST(HistoryContainerModel, TheEditItemSendsTheSelectionAndRecordsItsService) {
    HistoryFixture fixture;
    fixture.links->setList(sectioned({{historyLink("a", "a")}}));
    HistoryViewModel list(fixture.container, fixture.clock);
    HistoryContainerModel model;
    QSignalSpy requested(&model, &HistoryContainerModel::editLinkRequested);

    model.editSelectedLink(&list);
    EXPECT_FALSE(model.isEditingLink());
    list.selectRow(0);
    model.editSelectedLink(&list);
    EXPECT_TRUE(*model.editingLink() == *list.selectedLink());
    EXPECT_EQ(requested.size(), 2);
    EXPECT_EQ(fixture.analytics->described,
              (QStringList{"open_edit_link {service=n/a}", "open_edit_link {service=bitly-1}"}));
}

TEST(HistoryContainerModel, SignUpAndSettingsRequestsGoOut) {
    HistoryFixture fixture;
    auto subject = std::make_shared<SignalSubject>();
    QSignalSpy subjectSent(subject.get(), &SignalSubject::sent);
    HistoryContainerModel model(subject);
    QSignalSpy signUp(&model, &HistoryContainerModel::signUpRequested);
    QSignalSpy settings(&model, &HistoryContainerModel::settingsRequested);

    model.requestSignUp();
    EXPECT_EQ(signUp.size(), 1);
    EXPECT_EQ(subjectSent.size(), 1);
    model.openSettings();
    EXPECT_EQ(settings.size(), 1);
    EXPECT_TRUE(fixture.analytics->described.isEmpty()) << "counted by whoever opens the settings";
}

}  // namespace
}  // namespace tessa::test

// The link actions row, the QR sheet and the edit-link form offscreen: they
// load without a QML warning, show only what the link allows, confirm only
// what happened, move the focus as the keys say, name every control, and
// (with TESSALINE_GALLERY_DIR set) render each state in light and dark.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/detail/detail_actions_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/edit_link_model.h"
#include "TessalineUIKit/detail/link_actions_model.h"
#include "TessalineUIKit/detail/qr_code_sheet_model.h"
#include "platform/clock/clock.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using CRUDKind = ui::CRUDStateKind::Kind;
using ui::EditLinkModel;
using ui::LinkActionsModel;

using tessa::test::ContainerScope;

class DetailActionsScreenTest : public ::testing::Test {
protected:
    QQuickItem *load(const QString &source, const QVariantMap &properties, QSize size) {
        QQuickItem *root = harness.load(source, properties, size);
        settleEvents();
        QTest::qWait(10);
        return root;
    }
    // Every item named `name` in the window, the overlay's pop-ups included.
    QList<QQuickItem *> inWindow(const QString &name) {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->objectName() == name) out << i;
            for (QQuickItem *child : i->childItems()) walk(child);
        };
        walk(harness.window()->contentItem());
        return out;
    }
    QQuickItem *one(const char *name) {
        const QList<QQuickItem *> found = inWindow(QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.first();
    }
    bool shown(const char *name) {
        QQuickItem *i = one(name);
        return i && i->isVisible();
    }
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        QTest::qWait(10);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(harness.window(), k, modifiers); }
    // The accessible name of every visible control among `names`.
    void expectNamed(const QStringList &names) {
        for (const QString &name : names) {
            QQuickItem *control = one(name.toLatin1().constData());
            ASSERT_NE(control, nullptr) << name.toStdString();
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(a, nullptr) << name.toStdString();
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name.toStdString();
        }
    }

    DetailActionsFixture fixture;
    MessageTrap trap;
    ScreenHarness harness;
    // After the harness, whose own preview container it replaces.
    ContainerScope scope{fixture.container};
};

// The row as the detail pane's footer holds it: at the trailing edge.
const QString actionsDocument = QStringLiteral(R"(import QtQuick
import Tessaline.UI
Rectangle {
    width: 420
    height: 300
    color: Theme.backgroundPrimary
    LinkActionsView {
        objectName: "actions"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.paddingNormal
        link: shownLink
    }
}
)");

LinkActionsModel *actionsModel(ScreenHarness &harness) {
    return qobject_cast<LinkActionsModel *>(harness.find("actions")->property("model").value<QObject *>());
}

TEST_F(DetailActionsScreenTest, ActionsShowWhatTheLinkAllows) {
    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {}), nullptr);
    for (const char *name :
         {"copyLinkButton", "openLinkButton", "shareLinkButton", "linkQRCodeButton", "deleteLinkButton"})
        EXPECT_TRUE(shown(name)) << name;
    expectNamed({"copyLinkButton", "openLinkButton", "shareLinkButton", "linkQRCodeButton", "deleteLinkButton"});
    harness.render("link-actions");

    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(tagsDomain()))}}, {}), nullptr);
    EXPECT_TRUE(shown("linkQRCodeButton"));
    EXPECT_FALSE(shown("deleteLinkButton")) << "the service cannot delete it";

    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant()}}, {}), nullptr);
    EXPECT_TRUE(shown("copyLinkButton"));
    for (const char *name : {"openLinkButton", "shareLinkButton", "linkQRCodeButton", "deleteLinkButton"})
        EXPECT_FALSE(shown(name)) << name;
    harness.render("link-actions-no-link");
    harness.unload();
}

TEST_F(DetailActionsScreenTest, CopyConfirmsOnlyACopyThatHappened) {
    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant()}}, {}), nullptr);
    click(one("copyLinkButton"));
    EXPECT_FALSE(one("copyLinkButton")->property("showCopyConfirmation").toBool());
    EXPECT_TRUE(fixture.analytics->described.isEmpty());

    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {}), nullptr);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(one("copyLinkButton")->property("showCopyConfirmation").toBool());
    EXPECT_EQ(fixture.clipboard.text().value_or(QString()), QStringLiteral("https://del.example/abc"));
    harness.render("link-actions-copied");
    harness.unload();
}

TEST_F(DetailActionsScreenTest, DeletionAsksFirstAndCancelLeavesTheLink) {
    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {}), nullptr);
    LinkActionsModel *model = actionsModel(harness);
    ASSERT_NE(model, nullptr);

    click(one("deleteLinkButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("cancelButton"); }));
    expectNamed({"confirmButton", "cancelButton"});
    QTest::qWait(300);  // the pop-up's entry
    harness.render("link-actions-delete-confirmation");
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shown("cancelButton"); }));
    EXPECT_TRUE(fixture.links->deletions.isEmpty());
    EXPECT_TRUE(fixture.analytics->described.isEmpty());

    int deleted = 0;
    QObject::connect(model, &LinkActionsModel::deleted, [&] { ++deleted; });
    click(one("deleteLinkButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("confirmButton"); }));
    click(one("confirmButton"));
    EXPECT_TRUE(waitUntil([&] { return deleted == 1; }));
    EXPECT_EQ(fixture.links->deletions.size(), 1);
    harness.unload();
}

TEST_F(DetailActionsScreenTest, AFailedDeletionIsShownAsAnAlert) {
    fixture.links->deletionError = std::make_exception_ptr(
        LocalizedErrorWithKey(QStringLiteral("rebrandly.error.link-deletion-unsupported"), std::nullopt));
    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {}), nullptr);
    LinkActionsModel *model = actionsModel(harness);
    ASSERT_NE(model, nullptr);
    syncWait(model->deleteLink());
    QObject *alert = harness.find<QObject>("deleteErrorAlert");
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), localized("rebrandly.error.link-deletion-unsupported"));
    QTest::qWait(300);
    harness.render("link-actions-delete-failed");
    QMetaObject::invokeMethod(alert, "accept");
    EXPECT_TRUE(waitUntil([&] { return !model->error().isValid(); })) << "dismissing clears the error";
    harness.unload();
}

TEST_F(DetailActionsScreenTest, TheQrButtonOpensTheSheetAndRecordsIt) {
    ASSERT_NE(load(actionsDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {480, 520}),
              nullptr);
    click(one("linkQRCodeButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("qrCodeSheet"); }));
    EXPECT_EQ(fixture.analytics->described, QStringList{"view_qr_code"});
    QTest::qWait(300);  // the pop-up's entry
    harness.render("link-actions-qr-sheet");
    // Ctrl+C now copies the image, not the address.
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(fixture.clipboard.mimeType(), QStringLiteral("image/png"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shown("qrCodeSheet"); }));
    harness.unload();
}

const QString sheetDocument = QStringLiteral(R"(import QtQuick
import Tessaline.UI
QRCodeSheet {
    objectName: "sheet"
    focus: true
    link: shownLink
}
)");

TEST_F(DetailActionsScreenTest, TheQrSheetIsDarkAndConfirmsACopyOnlyWhenTheImageWasCopied) {
    QQuickItem *sheet = load(sheetDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSizeF(320, 450));
    expectNamed({"closeButton", "copyImageButton", "saveImageButton", "qrCode"});
    EXPECT_EQ(one("caption")->property("text").toString(), QStringLiteral("del.example/abc"));
    const QImage picture = harness.grab();
    EXPECT_LT(qGray(picture.pixel(20, 200)), 80) << "dark in the light scheme too";
    harness.render("qr-code-sheet");

    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(one("copyImageButton")->property("showCopyConfirmation").toBool());
    EXPECT_EQ(fixture.clipboard.mimeType(), QStringLiteral("image/png"));
    EXPECT_EQ(fixture.analytics->described, QStringList{"copy_qr_code_image"});
    harness.render("qr-code-sheet-copied");

    // A save says where the image went, in the sheet's own colours.
    QTemporaryDir folder;
    auto *sheetModel = sheet->property("model").value<ui::QrCodeSheetModel *>();
    ASSERT_TRUE(sheetModel->saveImage(QUrl::fromLocalFile(folder.filePath("keyboard-qr"))));
    EXPECT_EQ(one("saveError")->property("text").toString(),
              localizedFormat("qr-codes.save.confirmation", {"keyboard-qr.png"}));
    EXPECT_TRUE(one("saveError")->isVisible());
    harness.render("qr-code-sheet-saved");

    QSignalSpy closeRequested(sheet, SIGNAL(closeRequested()));
    click(one("closeButton"));
    EXPECT_EQ(closeRequested.size(), 1);
    harness.unload();

    // An address too long for any QR code: nothing to copy, nothing confirmed.
    const ShortLink huge = linkOn(deletingDomain(), QStringLiteral("https://example.com/"), {}, QString(3000, u'x'));
    ASSERT_NE(load(sheetDocument, {{"shownLink", QVariant::fromValue(huge)}}, {}), nullptr);
    fixture.pasteboard->copyToPasteboard(QStringLiteral("before"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(one("copyImageButton")->property("showCopyConfirmation").toBool());
    EXPECT_EQ(fixture.clipboard.text().value_or(QString()), QStringLiteral("before"));
    harness.unload();
}

// A copy of the image is told to screen readers, each time, as the check
// mark shows it; a copy that did not happen is not.
TEST_F(DetailActionsScreenTest, AQrCopyIsToldToScreenReaders) {
    Announcements announcements;
    ASSERT_NE(load(sheetDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {}), nullptr);
    announcements.listen(harness.window());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(announcements.heard, QStringList{localized("qr-codes.copy.confirmation")});
    click(one("copyImageButton"));
    EXPECT_EQ(announcements.heard, QStringList(2, localized("qr-codes.copy.confirmation")));
    harness.unload();

    announcements.heard.clear();
    const ShortLink huge = linkOn(deletingDomain(), QStringLiteral("https://example.com/"), {}, QString(3000, u'x'));
    ASSERT_NE(load(sheetDocument, {{"shownLink", QVariant::fromValue(huge)}}, {}), nullptr);
    announcements.listen(harness.window());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(announcements.heard, QStringList{});
    harness.unload();
}

// Save… opens the desktop's dialog with the image's own name filled in,
// from its first opening on.
TEST_F(DetailActionsScreenTest, SaveOffersTheImagesName) {
    QQuickItem *sheet = load(sheetDocument, {{"shownLink", QVariant::fromValue(linkOn(deletingDomain()))}}, {});
    ASSERT_NE(sheet, nullptr);
    auto *sheetModel = sheet->property("model").value<ui::QrCodeSheetModel *>();
    ASSERT_NE(sheetModel, nullptr);
    ASSERT_FALSE(sheetModel->suggestedFileName().isEmpty());
    const auto shownDialog = [] {
        QFileDialog *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) shown = d;
        return shown;
    };
    click(one("saveImageButton"));
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog()) != nullptr; }, std::chrono::seconds(5)));
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), sheetModel->suggestedFileName());
    dialog->reject();
    // The widgets' dialog on the offscreen platform says what it cannot do.
    for (const QString &message : trap.take())
        EXPECT_TRUE(message.contains("propagateSizeHints")) << message.toStdString();
    harness.unload();
}

// The form as the history window's edit sheet holds it: 380 wide.
const QString formDocument = QStringLiteral(R"(import QtQuick
import Tessaline.UI
Rectangle {
    width: 412
    height: 220
    color: Theme.modalBackground
    EditLinkForm {
        id: form
        objectName: "form"
        x: 16
        y: 16
        width: 380
        focus: true
        model: EditLinkModel { link: editedLink }
    }
}
)");

class EditFormTest : public DetailActionsScreenTest {
protected:
    void loadForm(const ShortLink &link) {
        // Save's confirmation runs on this clock.
        fixture.container.setAppStores({.clock = &clock});
        ASSERT_NE(load(formDocument, {{"editedLink", QVariant::fromValue(link)}}, {412, 220}), nullptr);
        form = harness.find("form");
        model = qobject_cast<EditLinkModel *>(form->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
    }
    QQuickItem *input(const char *fieldName) {
        QQuickItem *field = one(fieldName);
        return field ? field->property("input").value<QQuickItem *>() : nullptr;
    }
    bool focused(const char *fieldName) {
        QQuickItem *in = input(fieldName);
        return in && waitUntil([&] { return in->hasActiveFocus(); }, std::chrono::milliseconds(1000));
    }
    bool saveEnabled() { return one("saveButton")->isEnabled(); }
    QString saveLabel() { return one("saveButtonLabel")->property("text").toString(); }

    FakeClock clock;
    QQuickItem *form = nullptr;
    EditLinkModel *model = nullptr;
};

TEST_F(EditFormTest, ShowsTheFieldsTheDomainAllowsAndRecordsItsShowing) {
    loadForm(linkOn(deletingDomain(), QStringLiteral("https://example.com/page"), {"news", "spring"}));
    EXPECT_TRUE(shown("destinationField"));
    EXPECT_TRUE(shown("tagsField"));
    EXPECT_EQ(fixture.analytics->described, QStringList{"view_edit_link_form"});
    EXPECT_TRUE(focused("destinationField"));
    expectNamed({"saveButton"});
    // The destination has a name of its own, not its placeholder.
    QAccessibleInterface *destination = QAccessible::queryAccessibleInterface(input("destinationField"));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->text(QAccessible::Name), localized("create-link.destination-url.accessibility-label"));
    harness.render("edit-link-form");

    loadForm(linkOn(tagsDomain(), QStringLiteral("https://example.com/page"), {"news"}));
    EXPECT_FALSE(shown("destinationField"));
    EXPECT_TRUE(shown("tagsField"));
    harness.render("edit-link-form-tags-only");

    loadForm(linkOn(destinationOnlyDomain()));
    EXPECT_TRUE(shown("destinationField"));
    EXPECT_FALSE(shown("tagsField"));
    harness.render("edit-link-form-destination-only");
    harness.unload();
}

TEST_F(EditFormTest, ReturnMovesToTheTagsAndCtrlReturnSaves) {
    loadForm(linkOn(deletingDomain(), QStringLiteral("https://example.com/page"), {"news"}));
    ASSERT_TRUE(focused("destinationField"));
    key(Qt::Key_Return);
    EXPECT_TRUE(focused("tagsField"));
    EXPECT_TRUE(fixture.links->updates.isEmpty());

    model->setDestinationURL(QStringLiteral("https://example.com/other"));
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return model->stateKind() == CRUDKind::Success; }));
    ASSERT_EQ(fixture.links->updates.size(), 1);
    EXPECT_EQ(fixture.links->updates[0].destinationURL, QStringLiteral("https://example.com/other"));
    harness.unload();

    // Without tags, Return in the destination saves.
    loadForm(linkOn(destinationOnlyDomain()));
    ASSERT_TRUE(focused("destinationField"));
    model->setDestinationURL(QStringLiteral("https://example.com/third"));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return fixture.links->updates.size() == 2; }));
    harness.unload();
}

// A tag still being typed when the form is saved is saved with the others,
// by Ctrl+Return or by the button.
TEST_F(EditFormTest, ATagStillBeingTypedIsSaved) {
    struct Case {
        const char *name;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"Ctrl+Return", [&] { key(Qt::Key_Return, Qt::ControlModifier); }},
        {"the button", [&] { click(one("saveButton")); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        fixture.links->updates.clear();
        loadForm(linkOn(tagsDomain(), QStringLiteral("https://example.com/page"), {"news"}));
        ASSERT_TRUE(focused("tagsField"));
        for (QChar c : QStringLiteral("sport")) QTest::keyClick(harness.window(), c.toLatin1());
        test.save();
        ASSERT_TRUE(waitUntil([&] { return fixture.links->updates.size() == 1; }));
        EXPECT_EQ(fixture.links->updates[0].tags, (QStringList{"news", "sport"}));
        EXPECT_EQ(input("tagsField")->property("text").toString(), "");
        harness.unload();
    }
}

TEST_F(EditFormTest, SaveIsOffForAnInvalidDestinationAndWhileSaving) {
    loadForm(linkOn(deletingDomain(), QStringLiteral("https://example.com/page"), {"news"}));
    EXPECT_TRUE(saveEnabled());
    model->setDestinationURL(QString());
    EXPECT_FALSE(saveEnabled());
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(fixture.links->updates.isEmpty());
    harness.render("edit-link-form-invalid");

    fixture.links->gated = true;
    model->setDestinationURL(QStringLiteral("https://example.com/saving"));
    click(one("saveButton"));
    ASSERT_EQ(model->stateKind(), CRUDKind::Loading);
    EXPECT_FALSE(saveEnabled());
    EXPECT_FALSE(one("destinationField")->isEnabled());
    EXPECT_TRUE(one("tagsField")->isEnabled());
    harness.render("edit-link-form-saving");

    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->stateKind() == CRUDKind::Success; }));
    EXPECT_EQ(saveLabel(), localized(QStringLiteral("edit-link.saved.confirmation")));
    EXPECT_FALSE(saveEnabled());
    harness.render("edit-link-form-saved");
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(saveLabel(), localized(QStringLiteral("edit-link.saved.confirmation")));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(saveLabel(), localized(QStringLiteral("edit-link.cta")));
    harness.unload();
}

TEST_F(EditFormTest, AFailureStaysShownUntilTheNextSave) {
    fixture.links->respondToUpdate = [](const DetailLinkRepository::Update &) -> ShortLink {
        throw LocalizedErrorWithKey(QStringLiteral("rebrandly.error.link-deletion-unsupported"), std::nullopt);
    };
    loadForm(linkOn(deletingDomain(), QStringLiteral("https://example.com/page"), {"news"}));
    model->setTags({"news", "more"});
    click(one("saveButton"));
    ASSERT_TRUE(waitUntil([&] { return model->stateKind() == CRUDKind::Failure; }));
    EXPECT_TRUE(shown("errorLine"));
    EXPECT_TRUE(saveEnabled());
    harness.render("edit-link-form-failed");

    fixture.links->gated = true;
    fixture.links->respondToUpdate = [](const DetailLinkRepository::Update &u) { return u.link; };
    click(one("saveButton"));
    EXPECT_FALSE(shown("errorLine")) << "the next save clears it";
    fixture.links->release();
    EXPECT_TRUE(waitUntil([&] { return model->stateKind() == CRUDKind::Success; }));
    harness.unload();
}

}  // namespace
}  // namespace tessa::test

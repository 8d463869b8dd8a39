// The integration and affiliate screens offscreen: they load without a QML
// warning, show the fields their integration asks for (secrets masked), keep
// Return behind the same guards as Add, and (with TESSALINE_GALLERY_DIR set)
// render each screen and state in light and dark.
#include "support/contrast.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/integrations/integrations_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/affiliate/affiliate_account_configuration_view_model.h"
#include "TessalineUIKit/affiliate/affiliate_accounts_list_view_model.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/system_appearance.h"
#include "TessalineUIKit/integrations/auth_session_model.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"
#include "TessalineUIKit/integrations/integration_links.h"
#include "TessalineUIKit/integrations/integrations_list_view_model.h"
#include "TessalineUIKit/integrations/key_value_pair_collection.h"

#include <QAccessible>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>
#include <functional>

namespace tessa::test {
namespace {

using ui::AffiliateAccountConfigurationViewModel;
using ui::AffiliateAccountsListViewModel;
using ui::IntegrationConfigurationViewModel;
using ui::IntegrationsListViewModel;

using tessa::test::ContainerScope;

void settleIntegrations() {
    settleEvents();
    QTest::qWait(20);
}

class IntegrationScreensTest : public ::testing::Test {
protected:
    // Everything in the window named `name`, popups included.
    QList<QQuickItem *> inWindow(const QString &name) {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->objectName() == name) out << i;
            for (QQuickItem *child : i->childItems()) walk(child);
        };
        walk(harness.window()->contentItem());
        return out;
    }
    QQuickItem *one(const QString &name) {
        for (QQuickItem *i : inWindow(name))
            if (i->isVisible()) return i;
        return nullptr;
    }
    QQuickItem *input(const QString &field) {
        QQuickItem *f = one(field);
        return f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
    }
    bool focused(const QString &field) {
        QQuickItem *in = input(field);
        return in && waitUntil([&] { return in->hasActiveFocus(); }, std::chrono::milliseconds(1000));
    }
    void type(const QString &text) {
        for (QChar c : text) QTest::keyClick(harness.window(), c.toLatin1());
    }
    void key(Qt::Key k) { QTest::keyClick(harness.window(), k); }
    // A new affiliate account's form, on its fourth store.
    std::unique_ptr<AffiliateAccountConfigurationViewModel> showStoreForm() {
        auto form = std::make_unique<AffiliateAccountConfigurationViewModel>(std::nullopt, f.container, [] {});
        show(form.get(), "AffiliateAccountForm");
        form->setMerchantIndex(3);
        settleIntegrations();
        return form;
    }
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settleIntegrations();
    }
    std::unique_ptr<IntegrationConfigurationViewModel> make(const std::shared_ptr<FakeIntegration> &integration,
                                                            IntegrationConfigurationPtr editing = nullptr) {
        return std::make_unique<IntegrationConfigurationViewModel>(
            f.container, integration, std::move(editing), [this] { ++cancels; }, [this] { ++completions; }, &f.router);
    }
    QQuickItem *show(QObject *model, const QString &component, QSize size = {}) {
        QQuickItem *root =
            harness.load(QStringLiteral("import QtQuick\nimport Tessaline.UI\n%1 { model: shown }").arg(component),
                         {{"shown", QVariant::fromValue(model)}}, size);
        settleIntegrations();
        return root;
    }

    IntegrationsFixture f;
    MessageTrap trap;
    ScreenHarness harness;
    ContainerScope scope{f.container};
    int cancels = 0;
    int completions = 0;
};

TEST_F(IntegrationScreensTest, CredentialsFormMasksSecretsAndGuardsReturn) {
    auto model = make(f.tinycc);
    ASSERT_NE(show(model.get(), "IntegrationConfigurationView"), nullptr);
    EXPECT_TRUE(one("usernameField"));
    EXPECT_FALSE(one("passwordField"));
    ASSERT_TRUE(one("apiKeyField"));
    EXPECT_EQ(input("apiKeyField")->property("echoMode").toInt(), 2 /* TextInput.Password */);
    EXPECT_EQ(input("usernameField")->property("echoMode").toInt(), 0);
    EXPECT_EQ(harness.window()->width(), 245);
    harness.render("integration-credentials");

    ASSERT_TRUE(focused("usernameField"));
    // Tab reaches every field and button.
    key(Qt::Key_Tab);
    EXPECT_TRUE(focused("apiKeyField"));
    key(Qt::Key_Tab);
    EXPECT_TRUE(one("cancelButton")->hasActiveFocus());
    input("usernameField")->forceActiveFocus();
    type("me");
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("apiKeyField"));
    // Return with the key still empty submits nothing.
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_TRUE(f.tinycc->calls.isEmpty());
    EXPECT_FALSE(one("addButton")->isEnabled());
    type("secret");
    EXPECT_EQ(input("apiKeyField")->property("displayText").toString().contains("secret"), false);
    EXPECT_TRUE(one("addButton")->isEnabled());
    harness.render("integration-credentials-filled");

    f.tinycc->gated = true;
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_TRUE(model->isLoading());
    harness.render("integration-credentials-loading");
    f.tinycc->release();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.tinycc->calls, QStringList{"create me//secret"});
    harness.unload();

    // Editing shows the stored key masked; Add takes it as it is.
    f.tinycc->storedKey = "stored-key";
    auto editing = make(f.tinycc, std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me"));
    show(editing.get(), "IntegrationConfigurationView");
    ASSERT_TRUE(waitUntil([&] { return one("addButton")->isEnabled(); }));
    EXPECT_EQ(input("apiKeyField")->property("text").toString(), "stored-key");
    EXPECT_FALSE(input("apiKeyField")->property("displayText").toString().contains("stored"));
    harness.render("integration-credentials-edit");
    harness.unload();
}

TEST_F(IntegrationScreensTest, AFailedRunShowsItsErrorAndStopsLoading) {
    auto model = make(f.tinycc);
    f.tinycc->respond = []() -> IntegrationConfigurationPtr { throw std::runtime_error("no text"); };
    show(model.get(), "IntegrationConfigurationView", {420, 300});
    model->setUsername("me");
    model->setApiKey("k");
    model->submit();
    ASSERT_TRUE(waitUntil([&] { return !model->error().isNull(); }));
    EXPECT_FALSE(model->isLoading());
    settleIntegrations();
    QQuickItem *alert = nullptr;
    for (QQuickItem *i : inWindow("message")) alert = i;
    ASSERT_NE(alert, nullptr);
    harness.render("integration-credentials-error");
    EXPECT_EQ(completions, 0);
    harness.unload();
}

TEST_F(IntegrationScreensTest, HttpServiceFormValidatesAndGrowsItsLists) {
    auto model = make(f.custom);
    show(model.get(), "IntegrationConfigurationView");
    EXPECT_EQ(harness.window()->width(), 480);
    EXPECT_FALSE(one("addButton")->isEnabled());
    EXPECT_TRUE(one("contentTypePicker"));
    harness.render("integration-custom-service");

    // Help with no browser to open it: the address to copy instead.
    f.opener->opens = false;
    click(one("helpButton"));
    EXPECT_EQ(f.opener->opened, QList<QUrl>{ui::IntegrationLinks::customServiceHelp()});
    ASSERT_TRUE(one("unopenedAddress"));
    EXPECT_EQ(one("unopenedAddress")->property("text").toString(),
              ui::IntegrationLinks::customServiceHelp().toString(QUrl::FullyEncoded));
    harness.render("integration-custom-service-help-unopened");
    key(Qt::Key_Escape);
    settleIntegrations();
    EXPECT_FALSE(one("unopenedAddress"));
    EXPECT_EQ(cancels, 0);

    model->setEndpoint("shorten");
    settleIntegrations();
    EXPECT_TRUE(one("endpointError"));
    // Dots left of a hidden value edited in part: said so, in whole lines
    // above the next field.
    model->setEndpoint(QStringLiteral("https://short.example/api?key=\u2022\u2022\u2022\u2022x"));
    settleIntegrations();
    EXPECT_TRUE(model->endpointMaskIsEdited());
    QQuickItem *maskError = one("endpointError");
    ASSERT_TRUE(maskError);
    EXPECT_EQ(maskError->property("text").toString(),
              localized("settings.integrations.custom-service.endpoint-mask-edited"));
    EXPECT_LE(maskError->mapRectToScene({0, 0, maskError->width(), maskError->height()}).bottom(),
              one("urlKeyField")->mapToScene({0, 0}).y());
    harness.render("integration-custom-service-mask-edited");
    model->setEndpoint("https://short.example/api");
    model->setUrlParameterKey("url");
    settleIntegrations();
    EXPECT_FALSE(one("endpointError"));
    EXPECT_TRUE(one("addButton")->isEnabled());

    // Typing into the last key makes the next row.
    const int rows = int(inWindow("keyValueRow").size());
    QQuickItem *firstKey = qvariant_cast<QQuickItem *>(inWindow("keyField").first()->property("input"));
    firstKey->forceActiveFocus();
    type("X");
    settleIntegrations();
    EXPECT_EQ(inWindow("keyValueRow").size(), rows + 1);
    model->headers()->setValue(0, "1");
    model->headers()->setKey(1, "Authorization");
    model->headers()->setValue(1, "Bearer k");
    settleIntegrations();
    harness.window()->resize(480, int(harness.find<QQuickItem>("formLoader")->implicitHeight()));
    settleIntegrations();
    EXPECT_TRUE(one("addButton")->isEnabled());
    harness.render("integration-custom-service-filled");

    // A value without a name is marked and blocks Add.
    model->body()->setValue(0, "lost");
    settleIntegrations();
    EXPECT_FALSE(one("addButton")->isEnabled());
    // Header and parameter values alike may be keys: all show as dots.
    const QList<QQuickItem *> values = inWindow("valueField");
    ASSERT_GE(values.size(), 4);
    for (QQuickItem *value : values) {
        const auto *field = qvariant_cast<QQuickItem *>(value->property("input"));
        EXPECT_EQ(field->property("echoMode").toInt(), 2 /* TextInput.Password */);
        EXPECT_FALSE(field->property("displayText").toString().contains("lost"));
    }
    model->body()->setKey(0, "domain");

    model->setPost(false);
    settleIntegrations();
    EXPECT_FALSE(one("contentTypePicker"));
    EXPECT_EQ(inWindow("groupTitle").last()->property("text").toString(),
              localized("settings.integrations.custom-service.http-query"));
    harness.render("integration-custom-service-get");
    harness.unload();
}

// Return presses the focused button of the HTTP service form, not Add:
// Cancel cancels and a method chooses that method, neither sending the
// test request.
TEST_F(IntegrationScreensTest, ReturnPressesTheFocusedButtonOfTheHttpServiceForm) {
    auto model = make(f.custom);
    show(model.get(), "IntegrationConfigurationView");
    model->setEndpoint("https://short.example/api");
    model->setUrlParameterKey("url");
    model->setPost(true);
    settleIntegrations();
    ASSERT_TRUE(one("addButton")->isEnabled());
    QQuickItem *get = nullptr;
    for (QQuickItem *segment : inWindow("segment"))
        if (segment->property("text").toString() == "GET") get = segment;
    ASSERT_NE(get, nullptr);

    get->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_FALSE(model->isPost());
    one("cancelButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(f.custom->calls.isEmpty());
    harness.unload();
}

// The method shown chosen is the one in force, whatever keys pressed it,
// the chosen one pressed again included.
TEST_F(IntegrationScreensTest, TheMethodShownChosenIsTheOneInForce) {
    auto model = make(f.custom);
    show(model.get(), "IntegrationConfigurationView");
    settleIntegrations();
    QHash<QString, QQuickItem *> segments;
    for (QQuickItem *segment : inWindow("segment")) segments.insert(segment->property("text").toString(), segment);
    ASSERT_TRUE(segments.contains("GET") && segments.contains("POST"));
    const struct {
        const char *pressed;
        Qt::Key key;
        bool post;
    } steps[] = {
        {"POST", Qt::Key_Space, true},  {"POST", Qt::Key_Space, true}, {"POST", Qt::Key_Return, true},
        {"GET", Qt::Key_Return, false}, {"GET", Qt::Key_Space, false}, {"POST", Qt::Key_Return, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.pressed) + (step.key == Qt::Key_Space ? " by Space" : " by Return"));
        segments.value(step.pressed)->forceActiveFocus(Qt::TabFocusReason);
        key(step.key);
        settleIntegrations();
        EXPECT_EQ(model->isPost(), step.post);
        EXPECT_EQ(segments.value("POST")->property("checked").toBool(), step.post);
        EXPECT_EQ(segments.value("GET")->property("checked").toBool(), !step.post);
    }
    harness.unload();
}

TEST_F(IntegrationScreensTest, WebFormWaitsForItsOwnCallback) {
    auto model = make(f.bitly);
    show(model.get(), "IntegrationConfigurationView");
    EXPECT_EQ(f.opener->opened.size(), 1);
    EXPECT_EQ(one("webTitle")->property("text").toString(),
              localized("settings.integrations.configuration.web.title-waiting"));
    harness.render("integration-web-waiting");

    f.bitly->gated = true;
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=wrong"));
    settleIntegrations();
    EXPECT_FALSE(model->isLoading());
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    settleIntegrations();
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(one("webTitle")->property("text").toString(),
              localized("settings.integrations.configuration.web.title-processing"));
    harness.render("integration-web-processing");
    f.bitly->release();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.bitly->calls.size(), 1);
    harness.unload();
}

// The provider's page that no browser opens: its address to copy, and the
// form still waits for the callback that a browser opened by hand brings.
TEST_F(IntegrationScreensTest, AProviderPageThatNoBrowserOpensOffersItsAddress) {
    f.opener->opens = false;
    auto model = make(f.bitly);
    show(model.get(), "IntegrationConfigurationView");
    ASSERT_EQ(f.opener->opened.size(), 1);
    ASSERT_TRUE(one("unopenedAddress"));
    EXPECT_EQ(one("unopenedAddress")->property("text").toString(),
              f.opener->opened.first().toString(QUrl::FullyEncoded));
    harness.render("integration-web-unopened");
    key(Qt::Key_Escape);
    settleIntegrations();
    EXPECT_FALSE(one("unopenedAddress"));
    EXPECT_EQ(one("webTitle")->property("text").toString(),
              localized("settings.integrations.configuration.web.title-waiting"));
    f.opener->opens = true;
    harness.unload();
}

TEST_F(IntegrationScreensTest, AFailedWebSignInOffersTryAgain) {
    auto model = make(f.bitly);
    show(model.get(), "IntegrationConfigurationView");
    EXPECT_EQ(one("retryButton"), nullptr);
    f.bitly->respond = []() -> IntegrationConfigurationPtr { throw std::runtime_error("refused"); };
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    ASSERT_TRUE(waitUntil([&] { return model->canRetry(); }));
    model->setError(QVariant());  // the alert dismissed
    settleIntegrations();
    EXPECT_EQ(one("webTitle")->property("text").toString(),
              localized("settings.integrations.configuration.web.title-failed"));
    ASSERT_NE(one("retryButton"), nullptr);
    harness.render("integration-web-failed");

    click(one("retryButton"));
    settleIntegrations();
    EXPECT_FALSE(model->canRetry());
    EXPECT_EQ(f.opener->opened.size(), 2);
    EXPECT_EQ(one("retryButton"), nullptr);
    harness.unload();
}

TEST_F(IntegrationScreensTest, IntegrationListShowsRowsPickerAndRemoval) {
    IntegrationsListViewModel list(f.container, &f.router);
    show(&list, "IntegrationListView", {480, 360});
    // Empty: the add button and nothing else, no placeholder.
    EXPECT_TRUE(one("addButton"));
    EXPECT_FALSE(one("emptyText"));
    EXPECT_TRUE(inWindow("configurationRow").isEmpty());
    harness.render("integrations-empty");

    f.integrations->store({std::make_shared<FakeConfiguration>("bitly-1", "bitly", "someone", false),
                           std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me"),
                           std::make_shared<FakeConfiguration>("gone-1", "gone")});
    settleIntegrations();
    const QList<QQuickItem *> rows = inWindow("configurationRow");
    ASSERT_EQ(rows.size(), 3);
    for (QQuickItem *row : rows) EXPECT_EQ(row->height(), 54);
    // A service this version does not know shows the question mark.
    EXPECT_TRUE(inWindow("logo").at(1)->isVisible());
    EXPECT_FALSE(inWindow("tintedLogo").at(1)->isVisible());
    EXPECT_FALSE(inWindow("logo").at(2)->isVisible());
    EXPECT_TRUE(inWindow("tintedLogo").at(2)->isVisible());
    EXPECT_EQ(inWindow("tintedLogo").at(2)->property("name").toString(), "dialog-question-symbolic");
    // Without an account, one line.
    EXPECT_FALSE(inWindow("rowSubtitle").at(2)->isVisible());
    EXPECT_TRUE(inWindow("rowSubtitle").at(1)->isVisible());
    harness.render("integrations-list");

    // The menu: Delete only for a service that cannot be edited.
    click(inWindow("menuButton").at(0));
    EXPECT_FALSE(one("editItem"));
    EXPECT_TRUE(one("deleteItem"));
    key(Qt::Key_Escape);
    settleIntegrations();
    click(inWindow("menuButton").at(1));
    ASSERT_TRUE(one("editItem"));
    harness.render("integrations-row-menu");
    click(one("editItem"));
    ASSERT_NE(list.editingConfigurationViewModel(), nullptr);
    list.dismissEditing();
    settleIntegrations();

    list.didPressAddButton();
    settleIntegrations();
    EXPECT_EQ(inWindow("integrationChoice").size(), 4);
    harness.render("integrations-picker");
    click(inWindow("integrationChoice").at(1));
    EXPECT_FALSE(list.isSetupFlowVisible());
    ASSERT_NE(list.setupConfigurationViewModel(), nullptr);
    settleIntegrations();
    EXPECT_TRUE(one("apiKeyField"));
    harness.render("integrations-setup-sheet");
    list.dismissSetup();
    settleIntegrations();
    // Taller than the pane: the sheet scrolls.
    list.showSetupFlow(QStringLiteral("custom-service"));
    settleIntegrations();
    EXPECT_TRUE(one("endpointField"));
    // It opens with the keys in its first field.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem *focused = harness.window()->activeFocusItem();
        return focused && focused->inherits("QQuickTextInput");
    }));
    harness.render("integrations-custom-service-sheet");
    list.dismissSetup();
    settleIntegrations();
    EXPECT_FALSE(one("endpointField"));
    // The picker opens again after it closed itself.
    list.didPressAddButton();
    settleIntegrations();
    EXPECT_TRUE(one("integrationChoice"));
    list.setSetupFlowVisible(false);
    settleIntegrations();
    EXPECT_FALSE(one("integrationChoice"));

    click(inWindow("menuButton").at(1));
    click(one("deleteItem"));
    QObject *dialog = harness.find<QObject>("removeDialog");
    ASSERT_TRUE(dialog && dialog->property("opened").toBool());
    // Two accounts of one service are told apart by the account.
    EXPECT_EQ(dialog->property("title").toString(),
              localizedFormat("settings.integrations.delete-dialog.title", {"Fake tinycc (me)"}));
    harness.render("integrations-remove-confirmation");
    // Cancel has the focus; Return removes from Delete.
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_EQ(f.integrations->log, QStringList{"remove tinycc-1"});
    EXPECT_EQ(inWindow("configurationRow").size(), 2);
    harness.unload();
}

// In a window too low for every service (settings at 200 % on a 1280×800
// screen) the services scroll and Cancel stays whole under them; the ring of
// each service the arrows reach is drawn whole, none cut at the sheet's
// sides or ends.
TEST_F(IntegrationScreensTest, ThePickersCancelAndRingsAreWholeInALowWindow) {
    IntegrationsListViewModel list(f.container, &f.router);
    show(&list, "IntegrationListView", {612, 190});
    list.didPressAddButton();
    settleIntegrations();
    const QList<QQuickItem *> choices = inWindow("integrationChoice");
    ASSERT_EQ(choices.size(), 4);
    QQuickItem *background = one("sheetBackground");
    QQuickItem *frame = one("sheetFrame");
    QQuickItem *cancel = one("pickerCancelButton");
    ASSERT_TRUE(background && frame && cancel);
    const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(i->boundingRect()); };
    EXPECT_TRUE(sceneRect(background).contains(sceneRect(cancel)))
        << "Cancel ends at " << sceneRect(cancel).bottom() << ", the sheet at " << sceneRect(background).bottom();
    EXPECT_TRUE(sceneRect(frame).bottom() <= sceneRect(cancel).top()) << "the services scroll above Cancel";
    const QRectF window(QPointF(0, 0), harness.window()->size());
    EXPECT_TRUE(window.contains(sceneRect(cancel)));
    for (int i = 0; i < choices.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitUntil([&] { return choices[i]->hasActiveFocus(); }));
        settleIntegrations();
        QQuickItem *ring = nullptr;
        for (QQuickItem *r : choices[i]->findChildren<QQuickItem *>("focusRing"))
            if (r->isVisible()) ring = r;
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(sceneRect(frame).adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(ring)))
            << "ring " << sceneRect(ring).left() << ".." << sceneRect(ring).right() << " x " << sceneRect(ring).top()
            << ".." << sceneRect(ring).bottom() << " in a frame " << sceneRect(frame).left() << ".."
            << sceneRect(frame).right() << " x " << sceneRect(frame).top() << ".." << sceneRect(frame).bottom();
        if (i == 1) harness.render("integrations-picker-low-window");
        key(Qt::Key_Down);
    }
    key(Qt::Key_Tab);
    EXPECT_EQ(harness.window()->activeFocusItem(), cancel);
    key(Qt::Key_Return);
    EXPECT_FALSE(list.isSetupFlowVisible());
    harness.unload();
}

// By keyboard alone: Space on a row's "…" opens its menu, Down highlights
// Delete where Edit is hidden, Return or Space asks; the dialog holds the
// keys with Cancel focused, Escape or Return cancels and the focus is back
// on "…"; Tab to Delete and Return then removes.
TEST_F(IntegrationScreensTest, ARowIsRemovedByKeyboardThroughItsMenu) {
    IntegrationsListViewModel list(f.container, &f.router);
    f.integrations->store({std::make_shared<FakeConfiguration>("bitly-1", "bitly", "someone", false)});
    show(&list, "IntegrationListView", {480, 360});
    settleIntegrations();
    ASSERT_EQ(inWindow("menuButton").size(), 1);
    QQuickItem *menuButton = inWindow("menuButton").at(0);
    QObject *dialog = harness.find<QObject>("removeDialog");
    ASSERT_NE(dialog, nullptr);
    auto focus = [&] { return harness.window()->activeFocusItem(); };
    auto chooseDelete = [&](Qt::Key choose) {
        menuButton->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        settleIntegrations();
        ASSERT_NE(one("deleteItem"), nullptr);
        key(Qt::Key_Down);
        EXPECT_TRUE(one("deleteItem")->property("highlighted").toBool());
        key(choose);
        settleIntegrations();
    };
    for (const Qt::Key choose : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(choose == Qt::Key_Return ? "Return" : "Space");
        chooseDelete(choose);
        EXPECT_EQ(list.editingConfigurationViewModel(), nullptr);
        ASSERT_TRUE(dialog->property("opened").toBool());
        EXPECT_EQ(dialog->property("title").toString(),
                  localizedFormat("settings.integrations.delete-dialog.title", {"Fake bitly (someone)"}));
        QQuickItem *confirm = dialog->findChild<QQuickItem *>("confirmButton");
        QQuickItem *cancel = dialog->findChild<QQuickItem *>("cancelButton");
        EXPECT_EQ(focus(), cancel);
        for (int i = 0; i < 3; ++i) {
            key(Qt::Key_Tab);
            EXPECT_TRUE(focus() == confirm || focus() == cancel)
                << (focus() ? focus()->objectName().toStdString() : "nothing");
        }
        key(Qt::Key_Escape);
        settleIntegrations();
        EXPECT_FALSE(dialog->property("visible").toBool());
        EXPECT_EQ(focus(), menuButton);
    }
    EXPECT_TRUE(f.integrations->log.isEmpty());

    chooseDelete(Qt::Key_Return);
    ASSERT_TRUE(dialog->property("opened").toBool());
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_TRUE(f.integrations->log.isEmpty());
    chooseDelete(Qt::Key_Return);
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_EQ(f.integrations->log, QStringList{"remove bitly-1"});
    harness.unload();
}

// A removed row that had the keys hands them to the row now in its place,
// or the one above, or to Add once the list is empty: the next Tab goes on
// from there, not from the window's top.
TEST_F(IntegrationScreensTest, TheFocusStaysInTheListWhenItsRowGoes) {
    struct Case {
        const char *name;
        QStringList stored;
        int removed;
        int focusedAfter;  // the row whose "…" has the keys; -1: Add
    };
    const std::vector<Case> cases{
        {"first of two", {"bitly-1", "tinycc-1"}, 0, 0},
        {"last of two", {"bitly-1", "tinycc-1"}, 1, 0},
        {"middle of three", {"bitly-1", "tinycc-1", "isgd-1"}, 1, 1},
        {"the only one", {"bitly-1"}, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntegrationsListViewModel list(f.container, &f.router);
        QList<IntegrationConfigurationPtr> stored;
        for (const QString &id : c.stored)
            stored << std::make_shared<FakeConfiguration>(id, id.section('-', 0, 0), "someone", false);
        f.integrations->store(stored);
        show(&list, "IntegrationListView", {480, 360});
        settleIntegrations();
        ASSERT_EQ(inWindow("menuButton").size(), c.stored.size());
        inWindow("menuButton").at(c.removed)->forceActiveFocus(Qt::TabFocusReason);
        list.remove(c.stored.at(c.removed));
        settleIntegrations();
        ASSERT_EQ(inWindow("configurationRow").size(), c.stored.size() - 1);
        QQuickItem *expected = c.focusedAfter < 0 ? one("addButton") : inWindow("menuButton").at(c.focusedAfter);
        EXPECT_EQ(harness.window()->activeFocusItem(), expected);
        harness.unload();
    }
}

// The picker of services takes the keyboard from the Add button that opened
// it: the first service has the focus, arrows move it, Tab stays in the
// picker, Escape cancels and gives the focus back to Add, Return connects
// the focused service.
TEST_F(IntegrationScreensTest, TheServicePickerHoldsTheKeyboard) {
    IntegrationsListViewModel list(f.container, &f.router);
    show(&list, "IntegrationListView", {480, 360});
    QQuickItem *add = one("addButton");
    ASSERT_NE(add, nullptr);
    add->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    settleIntegrations();
    ASSERT_TRUE(list.isSetupFlowVisible());
    const QList<QQuickItem *> choices = inWindow("integrationChoice");
    ASSERT_GE(choices.size(), 3);
    auto focus = [&] { return harness.window()->activeFocusItem(); };
    EXPECT_EQ(focus(), choices.at(0));
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), choices.at(1));
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), choices.at(1));
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), choices.at(0));
    harness.render("integrations-picker-focused");
    for (int i = 0; i < choices.size() + 2; ++i) {
        key(Qt::Key_Tab);
        EXPECT_TRUE(choices.contains(focus()) || focus() == one("pickerCancelButton"))
            << (focus() ? focus()->objectName().toStdString() : "nothing");
    }
    key(Qt::Key_Escape);
    settleIntegrations();
    EXPECT_FALSE(list.isSetupFlowVisible());
    EXPECT_FALSE(one("integrationChoice"));
    EXPECT_EQ(focus(), add);

    key(Qt::Key_Return);
    settleIntegrations();
    ASSERT_TRUE(list.isSetupFlowVisible());
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_FALSE(list.isSetupFlowVisible());
    ASSERT_NE(list.setupConfigurationViewModel(), nullptr);
    EXPECT_TRUE(one("apiKeyField"));
    // The sheet closed, the focus is back on Add.
    list.dismissSetup();
    settleIntegrations();
    EXPECT_EQ(focus(), add);
    harness.unload();
}

// Home and End move the picker's focus to its first and its last service,
// and Return then connects that one, not the first.
TEST_F(IntegrationScreensTest, HomeAndEndReachThePickersEnds) {
    IntegrationsListViewModel list(f.container, &f.router);
    show(&list, "IntegrationListView", {480, 360});
    one("addButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    settleIntegrations();
    ASSERT_TRUE(list.isSetupFlowVisible());
    const QList<QQuickItem *> choices = inWindow("integrationChoice");
    ASSERT_GE(choices.size(), 3);
    auto focus = [&] { return harness.window()->activeFocusItem(); };
    key(Qt::Key_End);
    EXPECT_EQ(focus(), choices.last());
    key(Qt::Key_Home);
    EXPECT_EQ(focus(), choices.first());
    key(Qt::Key_End);
    key(Qt::Key_Return);
    settleIntegrations();
    ASSERT_NE(list.setupConfigurationViewModel(), nullptr);
    EXPECT_EQ(list.setupConfigurationViewModel()->integrationID(),
              list.supportedIntegrationEntries().last().toMap().value("id").toString());
    list.dismissSetup();
    settleIntegrations();
    harness.unload();
}

// Tab reaches every field of the HTTP service form, the Headers and Body
// keys and values included, each named by its group, column and row; the
// three fields above them keep a visible name once filled.
TEST_F(IntegrationScreensTest, TabReachesEveryFieldOfTheHttpServiceForm) {
    auto model = make(f.custom);
    model->setPost(true);
    show(model.get(), "IntegrationConfigurationView");
    QQuickItem *endpoint = input("endpointField");
    ASSERT_NE(endpoint, nullptr);
    endpoint->forceActiveFocus(Qt::TabFocusReason);
    QStringList names;
    QStringList fields;   // the field each focused input belongs to
    QStringList secrets;  // the names of the inputs marked as passwords
    for (int i = 0; i < 20 && names.size() < 12; ++i) {
        QQuickItem *focus = harness.window()->activeFocusItem();
        ASSERT_NE(focus, nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        ASSERT_NE(accessible, nullptr);
        names << accessible->text(QAccessible::Name);
        if (accessible->state().passwordEdit) secrets << names.last();
        if (focus->parentItem()) fields << focus->parentItem()->objectName();
        key(Qt::Key_Tab);
    }
    const QString headers = localized("settings.integrations.custom-service.http-headers");
    const QString body = localized("settings.integrations.custom-service.http-body");
    const QString keyName = localized("settings.integrations.custom-service.key-value-form.key");
    const QString valueName = localized("settings.integrations.custom-service.key-value-form.value");
    // Headers' key and (masked) value, then the body's key and value.
    EXPECT_EQ(fields.filter(QRegularExpression("^(key|value)Field$")),
              (QStringList{"keyField", "valueField", "keyField", "valueField"}));
    // Every key and value is named, in Tab order; the values, masked, say
    // they are secrets.
    const QStringList keyValueNames{headers + " " + keyName + " 1", headers + " " + valueName + " 1",
                                    body + " " + keyName + " 1", body + " " + valueName + " 1"};
    QStringList met;
    for (const QString &name : names)
        if (keyValueNames.contains(name)) met << name;
    EXPECT_EQ(met, keyValueNames) << names.join(", ").toStdString();
    EXPECT_EQ(secrets, (QStringList{keyValueNames[1], keyValueNames[3]}));

    QStringList labels;
    for (QQuickItem *label : inWindow("fieldLabel"))
        if (label->isVisible()) labels << label->property("text").toString();
    EXPECT_EQ(labels, (QStringList{localized("settings.integrations.custom-service.api-endpoint"),
                                   localized("settings.integrations.custom-service.url-key"),
                                   localized("settings.integrations.custom-service.slug-key")}));
    harness.unload();
}

// Assistive tools get each masked value's name and that it is a password,
// never its text; the keys beside them read as typed.
TEST_F(IntegrationScreensTest, MaskedValuesGiveAssistiveToolsNoText) {
    auto model = make(f.custom);
    model->setPost(false);
    model->headers()->setKey(0, "Authorization");
    model->headers()->setValue(0, "Bearer SECRET-BEARER-5555");
    model->body()->setKey(0, "key");
    model->body()->setValue(0, "SECRET-QUERY-6666");
    show(model.get(), "IntegrationConfigurationView");
    QStringList values;
    QStringList keys;
    for (QQuickItem *row : inWindow("keyValueRow")) {
        for (QQuickItem *field : row->childItems()) {
            QQuickItem *input = qvariant_cast<QQuickItem *>(field->property("input"));
            if (!input) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(input);
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->textInterface(), nullptr);
            const QString read = accessible->text(QAccessible::Value) +
                                 accessible->textInterface()->text(0, accessible->textInterface()->characterCount());
            if (field->objectName() == "valueField") {
                EXPECT_TRUE(accessible->state().passwordEdit);
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
                values << read;
            } else {
                keys << accessible->text(QAccessible::Value);
            }
        }
    }
    EXPECT_EQ(values, (QStringList{"", "", "", ""}));
    EXPECT_EQ(keys, (QStringList{"Authorization", "", "key", ""}));
    harness.unload();
}

TEST_F(IntegrationScreensTest, AffiliateFormGuardsTheTokenAndKeepsTheMerchantOnEdit) {
    int closes = 0;
    auto form = std::make_unique<AffiliateAccountConfigurationViewModel>(std::nullopt, f.container, [&] { ++closes; });
    show(form.get(), "AffiliateAccountForm");
    EXPECT_EQ(harness.window()->width(), 245);
    EXPECT_EQ(one("title")->property("text").toString(), localized("settings.affiliate.configuration.title"));
    EXPECT_FALSE(one("addButton")->isEnabled());
    harness.render("affiliate-form-add");

    // Return in the campaign with no token stores nothing.
    input("campaignField")->forceActiveFocus();
    type("spring");
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_TRUE(f.affiliates->accounts().isEmpty());

    form->setMerchantIndex(12);
    settleIntegrations();
    EXPECT_EQ(one("tokenField")->property("placeholder").toString(), localized("AffiliateAccountEbayTokenPlaceholder"));
    input("tokenField")->forceActiveFocus();
    type("camp");
    settleIntegrations();
    EXPECT_TRUE(one("addButton")->isEnabled());
    harness.render("affiliate-form-ebay");
    input("campaignField")->forceActiveFocus();
    key(Qt::Key_Return);
    settleIntegrations();
    ASSERT_EQ(f.affiliates->accounts().size(), 1);
    EXPECT_EQ(f.affiliates->accounts().first().merchant(), AffiliateMerchant::ebay);
    EXPECT_EQ(closes, 1);
    harness.unload();

    AffiliateAccountConfigurationViewModel editing(f.affiliates->accounts().first(), f.container, [] {});
    show(&editing, "AffiliateAccountForm");
    EXPECT_FALSE(one("merchantPicker")->isEnabled());
    EXPECT_EQ(one("title")->property("text").toString(), localized("settings.affiliate.configuration.title.edit"));
    harness.render("affiliate-form-edit");
    harness.unload();
}

// Opened by a click, the store list starts on the current store, wherever
// the pointer rests over the list; the arrows go on from there.
TEST_F(IntegrationScreensTest, TheStoreListOpensOnTheCurrentStore) {
    // Rows follow the pointer as on a desktop, which the test platform
    // does not ask for.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    const auto hoverAsUsual = qScopeGuard([] { qunsetenv("QT_QUICK_CONTROLS_HOVER_ENABLED"); });
    const auto form = showStoreForm();
    QQuickItem *picker = one("merchantPicker");
    ASSERT_NE(picker, nullptr);
    auto *list = picker->property("popup").value<QObject *>();
    ASSERT_NE(list, nullptr);
    const QPoint at = picker->mapToScene({picker->width() / 2, picker->height() / 2}).toPoint();
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
    // The pointer stirs where it clicked, over whatever row lies there.
    QTest::mouseMove(harness.window(), at + QPoint(1, 1));
    settleIntegrations();
    EXPECT_EQ(picker->property("highlightedIndex").toInt(), 3);
    key(Qt::Key_Down);
    EXPECT_EQ(picker->property("highlightedIndex").toInt(), 4);
    key(Qt::Key_Escape);
    harness.unload();
}

// A screen reader reads the open store list's rows as list items and
// follows the row the arrows are on: that one is selected and focused.
TEST_F(IntegrationScreensTest, AssistiveToolsFollowTheStoreListsHighlightedRow) {
    const auto form = showStoreForm();
    QQuickItem *picker = one("merchantPicker");
    ASSERT_NE(picker, nullptr);
    auto *list = picker->property("popup").value<QObject *>();
    ASSERT_NE(list, nullptr);
    AssistiveTools tools;
    picker->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
    settleIntegrations();
    tools.on();
    auto expectHighlighted = [&](int highlighted) {
        ASSERT_EQ(picker->property("highlightedIndex").toInt(), highlighted);
        int shown = 0;
        for (QQuickItem *row : inWindow("comboEntry")) {
            if (!row->isVisible()) continue;
            ++shown;
            const int index = row->property("index").toInt();
            QAccessibleInterface *accessible = AssistiveTools::read(row);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->role(), QAccessible::ListItem);
            EXPECT_EQ(accessible->text(QAccessible::Name), form->merchantNames().value(index));
            EXPECT_EQ(accessible->state().selected, index == highlighted) << index;
            EXPECT_EQ(accessible->state().focused, index == highlighted) << index;
            EXPECT_FALSE(accessible->state().invisible) << index;
        }
        EXPECT_GT(shown, highlighted);
    };
    expectHighlighted(3);
    key(Qt::Key_Down);
    expectHighlighted(4);
    key(Qt::Key_Escape);
    harness.unload();
}

// The store list by keys: it opens on the current store, Home and End go to
// the first and the last store, Return takes the highlighted one. The
// highlighted store stands out 3:1 from the one above it, in light and dark.
TEST_F(IntegrationScreensTest, TheStoreListShowsItsHighlightAndGoesToItsEnds) {
    auto form = std::make_unique<AffiliateAccountConfigurationViewModel>(std::nullopt, f.container, [] {});
    show(form.get(), "AffiliateAccountForm");
    form->setMerchantIndex(3);
    settleIntegrations();
    QQuickItem *picker = one("merchantPicker");
    ASSERT_NE(picker, nullptr);
    auto *list = picker->property("popup").value<QObject *>();
    const int last = picker->property("count").toInt() - 1;
    ASSERT_GT(last, 3);
    picker->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
    EXPECT_EQ(picker->property("highlightedIndex").toInt(), 3);
    harness.render("affiliate-form-store-list");
    key(Qt::Key_End);
    EXPECT_EQ(picker->property("highlightedIndex").toInt(), last);

    // The list's rows, top to bottom: the last is highlighted.
    QList<QQuickItem *> rows;
    for (QQuickItem *i : harness.windowItems())
        if (i->property("highlighted").isValid() && i->isVisible()) rows << i;
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    ASSERT_GE(rows.size(), 2);
    ASSERT_TRUE(rows.last()->property("highlighted").toBool());
    auto *appearance = ui::SystemAppearance::instance();
    const auto previous = appearance->colorScheme();
    for (const auto scheme : {ui::SystemAppearance::ColorScheme::Light, ui::SystemAppearance::ColorScheme::Dark}) {
        appearance->setColorScheme(scheme);
        const QImage image = harness.grab();
        // Past the end of the names.
        const auto fill = [&](QQuickItem *row) {
            return image.pixelColor(row->mapToScene({row->width() - 2, row->height() / 2}).toPoint());
        };
        EXPECT_GE(contrast(fill(rows.last()), fill(rows.at(rows.size() - 2))), 3.0)
            << fill(rows.last()).name().toStdString() << " under "
            << fill(rows.at(rows.size() - 2)).name().toStdString();
    }
    appearance->setColorScheme(previous);

    key(Qt::Key_Home);
    EXPECT_EQ(picker->property("highlightedIndex").toInt(), 0);
    key(Qt::Key_End);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }));
    EXPECT_EQ(form->merchantIndex(), last);
    EXPECT_TRUE(picker->hasActiveFocus());
    harness.unload();
}

TEST_F(IntegrationScreensTest, AffiliateListShowsAccountsAndTheirSheet) {
    f.affiliates->store({AffiliateAccount(AffiliateMerchant::amazonDE, true, QString("Books"), "tag-21", QString("c")),
                         AffiliateAccount(AffiliateMerchant::apple, false, std::nullopt, "at-1", std::nullopt),
                         AffiliateAccount(AffiliateMerchant::ebay, true, std::nullopt, "camp", std::nullopt)});
    AffiliateAccountsListViewModel list(f.container);
    show(&list, "AffiliateAccountListView", {520, 360});
    EXPECT_EQ(inWindow("accountRow").size(), 3);
    // The inactive account is dimmed, and the buttons leave its status in view.
    EXPECT_EQ(inWindow("accountTexts").at(0)->opacity(), 1.0);
    EXPECT_EQ(inWindow("accountTexts").at(1)->opacity(), 0.5);
    EXPECT_EQ(inWindow("accountIcon").at(1)->opacity(), 0.5);
    const QList<QQuickItem *> statuses = inWindow("accountStatus");
    ASSERT_EQ(statuses.size(), 3);
    for (int row = 0; row < 3; ++row) {
        QQuickItem *status = statuses.at(row);
        EXPECT_GE(status->width(), status->implicitWidth());
        EXPECT_LE(status->mapToScene({status->width(), 0}).x(),
                  inWindow("toggleButton").at(row)->mapToScene({0, 0}).x());
    }
    EXPECT_EQ(inWindow("accountStatus").at(1)->property("text").toString(),
              " \u2022 " + localized("settings.affiliate.status.inactive"));
    harness.render("affiliate-list");

    click(inWindow("toggleButton").at(0));
    EXPECT_FALSE(f.affiliates->accounts().first().active());

    click(inWindow("editButton").at(1));
    ASSERT_NE(list.configurationViewModel(), nullptr);
    settleIntegrations();
    EXPECT_TRUE(one("tokenField"));
    harness.render("affiliate-list-edit-sheet");
    list.dismissConfiguration();
    settleIntegrations();

    click(inWindow("removeButton").at(2));
    EXPECT_TRUE(list.showDeleteConfirmation());
    QObject *dialog = harness.find<QObject>("removeDialog");
    ASSERT_TRUE(dialog && dialog->property("visible").toBool());
    harness.render("affiliate-remove-confirmation");
    // Cancel has the focus: Return removes from Delete only.
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_EQ(f.affiliates->accounts().size(), 3);
    click(inWindow("removeButton").at(2));
    ASSERT_TRUE(dialog->property("visible").toBool());
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    settleIntegrations();
    EXPECT_EQ(f.affiliates->accounts().size(), 2);
    EXPECT_FALSE(list.showDeleteConfirmation());
    click(inWindow("removeButton").at(1));
    EXPECT_TRUE(dialog->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "reject");
    settleIntegrations();
    EXPECT_FALSE(list.showDeleteConfirmation());
    EXPECT_EQ(f.affiliates->accounts().size(), 2);

    // Empty: the add button and nothing else, no placeholder.
    f.affiliates->store({});
    settleIntegrations();
    EXPECT_TRUE(inWindow("accountRow").isEmpty());
    EXPECT_FALSE(one("emptyText"));
    EXPECT_TRUE(one("addButton"));
    harness.render("affiliate-empty");
    harness.unload();
}

// Return deleted an account from its Delete (Tab to the dialog's Delete,
// Return): the keys go to the row now in its place, or the one above, on its
// Edit, so that one more Return opens a sheet and switches nothing off.
TEST_F(IntegrationScreensTest, ADeletedAccountHandsTheKeysToTheNextRowsEdit) {
    const QList<AffiliateAccount> stored{
        AffiliateAccount(AffiliateMerchant::amazonDE, true, QString("Books"), "tag-21", QString("c")),
        AffiliateAccount(AffiliateMerchant::apple, true, std::nullopt, "at-1", std::nullopt),
        AffiliateAccount(AffiliateMerchant::ebay, true, std::nullopt, "camp", std::nullopt)};
    struct Case {
        const char *name;
        int removed;
        int focusedAfter;  // the row whose Edit has the keys
    };
    const Case cases[] = {{"the first row: the next one", 0, 0}, {"the last row: the one above", 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.affiliates->store(stored);
        AffiliateAccountsListViewModel list(f.container);
        show(&list, "AffiliateAccountListView", {520, 360});
        inWindow("removeButton").at(c.removed)->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        settleIntegrations();
        QObject *dialog = harness.find<QObject>("removeDialog");
        ASSERT_TRUE(dialog && dialog->property("opened").toBool());
        key(Qt::Key_Tab);
        key(Qt::Key_Return);
        settleIntegrations();
        ASSERT_EQ(f.affiliates->accounts().size(), 2);
        ASSERT_EQ(inWindow("accountRow").size(), 2);
        EXPECT_EQ(harness.window()->activeFocusItem(), inWindow("editButton").at(c.focusedAfter));

        key(Qt::Key_Return);
        settleIntegrations();
        EXPECT_NE(list.configurationViewModel(), nullptr) << "Edit opened its sheet";
        for (const AffiliateAccount &account : f.affiliates->accounts()) EXPECT_TRUE(account.active());
        list.dismissConfiguration();
        settleIntegrations();
        harness.unload();
    }
}

}  // namespace
}  // namespace tessa::test

// The custom-domains settings pane offscreen: rows with their badges, errors and spinners,
// the add button's two sheets, and a deletion confirmed by keyboard (Cancel
// focused, Delete by Tab and Return) whose refusal shows as an alert while
// the domain stays; with
// TESSALINE_GALLERY_DIR set, the pane renders in light and dark.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/domains/domains_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/color_catalog.h"
#include "TessalineUIKit/domains/custom_domain_list_view_model.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::CustomDomainListViewModel;
using Status = CustomDomainMetadata::Status;

void settleDomains() {
    settleDomainEvents();
    QTest::qWait(20);
}

QList<Domain> threeDomains() {
    return {customDomain("d1", "links.example", Status::active, {}, QStringLiteral("Links")),
            customDomain("d2", "go.shop.example", Status::pending,
                         {"No CNAME record for go.shop.example", "The A record points elsewhere"}),
            customDomain("d3", "blocked.example", Status::blocked)};
}

class CustomDomainScreensTest : public ::testing::Test {
protected:
    QList<QQuickItem *> visible(const QString &name) {
        QList<QQuickItem *> out;
        for (QQuickItem *i : harness.windowItems())
            if (i->objectName() == name && i->isVisible()) out << i;
        return out;
    }
    QQuickItem *one(const QString &name) {
        const QList<QQuickItem *> all = visible(name);
        return all.isEmpty() ? nullptr : all.first();
    }
    // The open popup (dialog, alert) named `name`.
    QObject *openPopup(const QString &name) {
        for (QQuickItem *i : harness.windowItems()) {
            QObject *owner = i->parent();
            if (owner && owner->objectName() == name && owner->property("opened").toBool()) return owner;
        }
        return nullptr;
    }
    void key(Qt::Key k) {
        QTest::keyClick(harness.window(), k);
        settleDomains();
    }
    // The settings pane, over the list model it makes for itself.
    QQuickItem *showList() {
        QQuickItem *root = harness.load(
            QStringLiteral("import QtQuick\nimport Tessaline.UI\nCustomDomainSettingsView {}"), {}, {612, 650});
        model = root ? qvariant_cast<CustomDomainListViewModel *>(root->property("model")) : nullptr;
        settleDomains();
        return model ? root : nullptr;
    }
    void TearDown() override {
        harness.unload();
        EXPECT_EQ(trap.messages(), QStringList());
    }

    DomainsFixture f;
    MessageTrap trap;
    ScreenHarness harness;
    ContainerScope scope{f.container};
    CustomDomainListViewModel *model = nullptr;
};

TEST_F(CustomDomainScreensTest, RowsShowNamesBadgesAndVerificationErrors) {
    f.signIn();
    f.service->publish(threeDomains());
    ASSERT_NE(showList(), nullptr);
    QStringList names;
    for (QQuickItem *name : visible("domainName")) names << name->property("text").toString();
    EXPECT_EQ(names, QStringList({"Links", "go.shop.example", "blocked.example"}));

    struct Badge {
        const char *text;
        const char *color;
    };
    const QList<QQuickItem *> badges = visible("statusBadge");
    ASSERT_EQ(badges.size(), 3);
    const QList<Badge> expected{
        {"Active", "foreground-success"}, {"Pending", "foreground-error"}, {"Blocked", "foreground-destructive"}};
    for (int i = 0; i < 3; ++i) {
        auto *text = badges[i]->findChild<QQuickItem *>("statusText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("text").toString(), expected[i].text);
        // Text and tint in one colour.
        const QColor color = ui::ColorCatalog::color(expected[i].color, false);
        EXPECT_EQ(text->property("color").value<QColor>(), color) << expected[i].text;
        const QColor tint = badges[i]->property("color").value<QColor>();
        EXPECT_EQ(tint.rgb(), color.rgb());
        EXPECT_NEAR(tint.alphaF(), 0.1, 0.01);
        // The badge hugs its text.
        EXPECT_LT(badges[i]->width(), 100);
    }
    EXPECT_EQ(visible("verificationError").size(), 2);
    EXPECT_TRUE(visible("rowProgress").isEmpty());
    harness.render("custom-domains-list");
}

TEST_F(CustomDomainScreensTest, ARefreshSpinsInEveryRowUntilItEnds) {
    f.signIn();
    f.service->publish(threeDomains());
    ASSERT_NE(showList(), nullptr);
    f.service->gated = true;
    model->refreshDomainsInPlace();
    settleDomains();
    EXPECT_EQ(visible("rowProgress").size(), 3);
    harness.render("custom-domains-refreshing");
    f.release();
    settleDomains();
    EXPECT_TRUE(visible("rowProgress").isEmpty());
}

TEST_F(CustomDomainScreensTest, EmptySignedInShowsOnlyTheAddButton) {
    f.signIn();
    ASSERT_NE(showList(), nullptr);
    EXPECT_TRUE(visible("domainRow").isEmpty());
    ASSERT_NE(one("addButton"), nullptr);
    harness.render("custom-domains-empty");
    one("addButton")->forceActiveFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(model->showCreateDomainSheet());
    EXPECT_FALSE(model->showSignUpSheet());
    QQuickItem *flow = one("setupView");
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->size(), QSizeF(400, 530));
    harness.render("custom-domains-setup");
    // Cancel (Escape) on the first step closes the flow, and the list
    // refreshes.
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !one("setupView"); }));
    EXPECT_FALSE(model->showCreateDomainSheet());
    EXPECT_TRUE(f.service->calls.contains("refresh"));
}

TEST_F(CustomDomainScreensTest, TheRowMenuShowsTheDNSRecordsAndTheRedirectEditor) {
    f.signIn();
    f.service->publish(threeDomains());
    ASSERT_NE(showList(), nullptr);
    const auto pick = [&](int entry) {
        visible("menuButton").at(1)->forceActiveFocus();
        key(Qt::Key_Return);
        // The menu opens on its first entry.
        for (int i = 1; i < entry; ++i) key(Qt::Key_Down);
        key(Qt::Key_Return);
    };
    pick(2);
    ASSERT_TRUE(waitUntil([&] { return one("dnsView") != nullptr; }));
    harness.render("custom-domains-dns-records");
    // Its one button (Return) closes it, and so does Escape, as the pane's
    // other sheets; the focus is back on the row's menu button.
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !one("dnsView"); }));
    pick(2);
    ASSERT_TRUE(waitUntil([&] { return one("dnsView") != nullptr; }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !one("dnsView"); }));
    EXPECT_TRUE(visible("menuButton").at(1)->hasActiveFocus());

    pick(1);
    ASSERT_TRUE(waitUntil([&] { return one("redirectView") != nullptr; }));
    harness.render("custom-domains-redirect");
    // Saving the unchanged address closes the sheet without a request.
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !one("redirectView"); }));
    EXPECT_TRUE(f.service->calls.isEmpty());
}

TEST_F(CustomDomainScreensTest, AddSignedOutOpensTheSignUpSheet) {
    ASSERT_NE(showList(), nullptr);
    harness.render("custom-domains-signed-out");
    one("addButton")->forceActiveFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(model->showSignUpSheet());
    EXPECT_FALSE(model->showCreateDomainSheet());
    ASSERT_NE(one("signUpView"), nullptr);
    harness.render("custom-domains-sign-up");
    // Its Cancel (Escape) closes it through the model.
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->showSignUpSheet());
    EXPECT_EQ(one("signUpView"), nullptr);
}

TEST_F(CustomDomainScreensTest, AKeyboardDeletionThatFailsShowsItsErrorAndKeepsTheDomain) {
    f.signIn();
    f.service->publish(threeDomains());
    ASSERT_NE(showList(), nullptr);
    f.service->deleteFailure =
        std::make_exception_ptr(LocalizedErrorWithKey("custom-domains.error.not-found", std::nullopt));
    QQuickItem *menuButton = visible("menuButton").at(1);
    menuButton->forceActiveFocus();
    key(Qt::Key_Return);
    ASSERT_NE(one("deleteItem"), nullptr);
    harness.render("custom-domains-row-menu");
    // Change redirect, DNS records, Refresh, (divider), Delete.
    for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    QObject *dialog = openPopup("deleteDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Delete go.shop.example?");
    harness.render("custom-domains-delete-confirmation");
    // Nothing brings a domain back: Cancel has the focus, and Return on it
    // deletes nothing.
    QQuickItem *cancel = dialog->findChild<QQuickItem *>("cancelButton");
    QQuickItem *confirm = dialog->findChild<QQuickItem *>("confirmButton");
    EXPECT_EQ(harness.window()->activeFocusItem(), cancel);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    settleDomains();
    EXPECT_TRUE(f.service->calls.isEmpty());
    EXPECT_TRUE(f.analytics->events.isEmpty());
    EXPECT_EQ(harness.window()->activeFocusItem(), menuButton);

    // Delete deletes from Tab and Return.
    key(Qt::Key_Return);
    for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_EQ(openPopup("deleteDialog"), dialog);
    key(Qt::Key_Tab);
    EXPECT_EQ(harness.window()->activeFocusItem(), confirm);
    key(Qt::Key_Return);
    settleDomains();

    EXPECT_EQ(f.service->calls, QStringList{"delete d2"});
    EXPECT_EQ(f.analytics->events, QStringList{"delete_custom_domain"});
    // Logged as well as shown.
    EXPECT_EQ(trap.take().size(), 1);
    QObject *alert = openPopup("deleteErrorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->property("title").toString(), "This domain could not be found.");
    EXPECT_EQ(visible("domainRow").size(), 3);
    EXPECT_TRUE(visible("rowProgress").isEmpty());
    harness.render("custom-domains-delete-failed");
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !openPopup("deleteErrorAlert"); }));
    EXPECT_EQ(model->rows()->rowCount(), 3);
}

TEST_F(CustomDomainScreensTest, AConfirmedDeletionRemovesTheRow) {
    f.signIn();
    f.service->publish(threeDomains());
    ASSERT_NE(showList(), nullptr);
    visible("menuButton").at(0)->forceActiveFocus();
    key(Qt::Key_Return);
    for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    f.service->gated = true;
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    // Only the row being deleted spins.
    const QList<QQuickItem *> spinning = visible("rowProgress");
    ASSERT_EQ(spinning.size(), 1);
    EXPECT_TRUE(visible("domainRow").at(0)->isAncestorOf(spinning.first()));
    f.service->gated = false;
    f.release();
    EXPECT_EQ(f.service->calls, QStringList{"delete d1"});
    QStringList names;
    for (QQuickItem *name : visible("domainName")) names << name->property("text").toString();
    EXPECT_EQ(names, QStringList({"go.shop.example", "blocked.example"}));
    EXPECT_EQ(openPopup("deleteErrorAlert"), nullptr);
}

// A domain deleted from its row's menu hands the keys to the row now in its
// place, or to the one above where it was the last, or to Add where none is
// left: the next Tab goes on from there, not from the window's top.
TEST_F(CustomDomainScreensTest, ADeletedDomainHandsTheKeysToItsNeighbourOrToAdd) {
    struct Case {
        const char *name;
        QList<Domain> domains;
        int deleted;
        const char *then;  // the domain whose menu button has the keys; "" for Add
    };
    const QList<Domain> three = threeDomains();
    const Case cases[] = {
        {"the first", three, 0, "go.shop.example"},
        {"one in the middle", three, 1, "blocked.example"},
        {"the last", three, 2, "go.shop.example"},
        {"the only one", {three.first()}, 0, ""},
    };
    f.signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.service->publish(c.domains);
        ASSERT_NE(showList(), nullptr);
        visible("menuButton").at(c.deleted)->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
        key(Qt::Key_Return);
        ASSERT_NE(openPopup("deleteDialog"), nullptr);
        key(Qt::Key_Tab);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return visible("domainRow").size() == c.domains.size() - 1; }));
        settleDomains();
        QQuickItem *focused = harness.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        if (QLatin1String(c.then).isEmpty()) {
            EXPECT_EQ(focused, one("addButton"));
        } else {
            EXPECT_EQ(focused->objectName(), "menuButton");
            QQuickItem *row = focused;
            while (row && row->objectName() != "domainRow") row = row->parentItem();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->property("name").toString(), QLatin1String(c.then));
        }
        harness.unload();
        f.service->calls.clear();
    }
}

}  // namespace
}  // namespace tessa::test

// The custom-domain set-up flow and its screens offscreen: each step loads
// without a QML warning, works by keyboard (Return continues, Escape goes
// back or cancels), names its controls; the DNS records and the redirect
// screens also stand alone for an existing domain. With
// TESSALINE_GALLERY_DIR set every step renders in light and dark.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/domains/domain_setup_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/domains/custom_domain_setup_view_model.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test::domains {
namespace {

using ui::CustomDomainSetupViewModel;
using Page = CustomDomainSetupViewModel::Page;

QList<DNSRecord> threeVerificationRecords() {
    return {dnsRecord("TXT", QStringLiteral("_tessaline"), "tessaline-verification=8c1f"),
            dnsRecord("TXT", std::nullopt, "v=spf1 include:tessaline.example ~all"),
            dnsRecord("CNAME", QStringLiteral("go"), "cname.tessaline.example")};
}

class DomainSetupScreensTest : public ::testing::Test {
protected:
    // The visible item named `name`, popups and repeated items included.
    QQuickItem *one(const QString &name) {
        for (QQuickItem *i : harness.findAll(name))
            if (i->isVisible()) return i;
        return nullptr;
    }
    // The visible item named `name` anywhere in the window, the overlay's
    // popups included.
    QQuickItem *shownInWindow(const QString &name) {
        for (QQuickItem *i : harness.windowItems())
            if (i->objectName() == name && i->isVisible()) return i;
        return nullptr;
    }
    QQuickItem *input(const QString &field) {
        QQuickItem *f = one(field);
        return f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
    }
    bool focused(const QString &field) {
        return waitUntil(
            [&] {
                QQuickItem *in = input(field);
                return in && in->hasActiveFocus();
            },
            std::chrono::milliseconds(2000));
    }
    void type(const QString &text) {
        for (QChar c : text) QTest::keyClick(harness.window(), c.toLatin1());
    }
    void key(Qt::Key k) {
        QTest::keyClick(harness.window(), k);
        settleEvents();
    }
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settleEvents();
    }
    // Every control that takes the keyboard has a name for assistive tools.
    void expectNamedControls() {
        for (QQuickItem *child : harness.window()->contentItem()->findChildren<QQuickItem *>()) {
            if (!child->isVisible() || !child->activeFocusOnTab()) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
        }
    }
    // After the buttons' fades.
    void render(const QString &name) {
        QTest::qWait(150);
        harness.render(name);
    }
    bool opened(const QString &popup) {
        QObject *p = harness.find<QObject>(popup);
        return p && p->property("opened").toBool();
    }
    CustomDomainSetupViewModel &showFlow() {
        flowModel = std::make_unique<CustomDomainSetupViewModel>(f.container(), [this] { ++closeActions; });
        EXPECT_NE(harness.load("import QtQuick\nimport Tessaline.UI\nCustomDomainSetupView { model: flowModel }",
                               {{"flowModel", QVariant::fromValue(flowModel.get())}}),
                  nullptr);
        settleEvents();
        return *flowModel;
    }

    DomainSetupFixture f;
    // Outlives what the harness shows.
    std::unique_ptr<CustomDomainSetupViewModel> flowModel;
    MessageTrap trap;
    ScreenHarness harness;
    ContainerScope scope{f.container()};
    int closeActions = 0;
};

TEST_F(DomainSetupScreensTest, AnUnusedDomainIsAddedByKeyboardFromDomainToRedirect) {
    f.service->createdRecords = threeVerificationRecords();
    CustomDomainSetupViewModel &model = showFlow();
    EXPECT_EQ(harness.window()->size(), QSize(400, 530));
    ASSERT_TRUE(focused("domainField"));
    type("Example.com/");
    EXPECT_FALSE(one("continueButton")->isEnabled());
    // Return without a usage does nothing.
    key(Qt::Key_Return);
    EXPECT_TRUE(f.service->calls.isEmpty());
    // Before a choice both read as choices to make, not as disabled.
    auto outline = [&](const char *option) { return one(option)->findChild<QQuickItem *>("optionOutline")->opacity(); };
    EXPECT_EQ(outline("unusedOption"), 1);
    EXPECT_EQ(outline("websiteOption"), 1);
    click(one("unusedOption"));
    EXPECT_TRUE(one("unusedOption")->property("isSelected").toBool());
    EXPECT_FALSE(one("websiteOption")->property("isSelected").toBool());
    EXPECT_EQ(outline("unusedOption"), 1);
    EXPECT_EQ(outline("websiteOption"), 0.5);
    EXPECT_TRUE(one("continueButton")->isEnabled());
    expectNamedControls();
    render("custom-domain-setup-domain");

    f.service->gated = true;
    input("domainField")->forceActiveFocus();
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_TRUE(one("continueButton")->property("isLoading").toBool());
    // The field shows the host that is created.
    EXPECT_EQ(input("domainField")->property("text").toString(), "example.com");
    f.service->gated = false;
    f.service->release();
    ASSERT_TRUE(waitUntil([&] { return one("dnsStep") != nullptr; }));
    EXPECT_EQ(f.service->calls, QStringList{"create example.com"});
    // The step opens with the keys on Continue, its ring showing.
    EXPECT_TRUE(waitUntil([&] { return harness.window()->activeFocusItem() == one("ctaButton"); }))
        << (harness.window()->activeFocusItem() ? harness.window()->activeFocusItem()->metaObject()->className()
                                                : "nothing");

    // The DNS records: a card per record, two of one type included; no
    // way back, a Cancel beside Continue.
    EXPECT_EQ(harness.findAll("recordCard").size(), 3);
    EXPECT_EQ(one("backButton"), nullptr);
    ASSERT_NE(one("secondaryButton"), nullptr);
    EXPECT_EQ(one("secondaryButton")->property("text").toString(), localized("button.cancel"));
    QList<QQuickItem *> copies = harness.findAll("copyButton");
    ASSERT_EQ(copies.size(), 12);
    click(copies[2]);  // the first record's value
    EXPECT_EQ(f.screens.clipboard.text(), "tessaline-verification=8c1f");
    QQuickItem *check = copies[2]->findChild<QQuickItem *>("checkmark");
    ASSERT_NE(check, nullptr);
    EXPECT_DOUBLE_EQ(check->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(copies[6]->findChild<QQuickItem *>("checkmark")->opacity(), 0.0);
    expectNamedControls();
    render("custom-domain-setup-dns");
    f.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_DOUBLE_EQ(check->opacity(), 0.0);

    // The clicked Copy keeps the focus, and Return would copy again:
    // Continue is reached by Tab.
    one("ctaButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return one("redirectStep") != nullptr; }));
    EXPECT_TRUE(one("secondaryButton") != nullptr);
    // The step opens with the keys in its address field, which assistive
    // tools know by its title, not by its placeholder.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem *input = one("redirectField")->property("input").value<QQuickItem *>();
        return input && input->hasActiveFocus();
    }));
    QAccessibleInterface *redirect = QAccessible::queryAccessibleInterface(input("redirectField"));
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(redirect->text(QAccessible::Name), localized("settings.custom-domains.redirect.field-title"));
    // Escape (Back) returns to the records, Return comes back to the redirect.
    key(Qt::Key_Escape);
    EXPECT_EQ(model.currentPage(), Page::DnsSetup);
    EXPECT_EQ(f.events().count("open_custom_domain_dns"), 2);
    key(Qt::Key_Return);
    ASSERT_EQ(model.currentPage(), Page::Redirect);
    click(one("redirectField"));
    type("mailto:me");
    EXPECT_TRUE(one("redirectInvalid") != nullptr);
    EXPECT_FALSE(one("primaryButton")->isEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(f.service->calls.size(), 1);
    QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    EXPECT_EQ(model.redirectViewModel()->redirectPage(), "");
    type("example.org/welcome");
    expectNamedControls();
    render("custom-domain-setup-redirect");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return closeActions == 1; }));
    EXPECT_EQ(f.service->calls.mid(1, 1), QStringList{"update created-example.com https://example.org/welcome"});
}

// Once the domain exists the records have no way back: Escape, as their
// Cancel, closes the flow and keeps the domain.
TEST_F(DomainSetupScreensTest, TheDnsRecordsStepClosesTheFlowByEscapeOrCancel) {
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        f.service->createdRecords = threeVerificationRecords();
        f.service->calls.clear();
        closeActions = 0;
        CustomDomainSetupViewModel &model = showFlow();
        ASSERT_TRUE(focused("domainField"));
        type("example.com");
        click(one("unusedOption"));
        input("domainField")->forceActiveFocus();
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return one("dnsStep") != nullptr; }));
        ASSERT_EQ(model.currentPage(), Page::DnsSetup);
        if (byEscape)
            key(Qt::Key_Escape);
        else
            click(one("secondaryButton"));
        EXPECT_EQ(closeActions, 1);
        EXPECT_EQ(f.service->calls.value(0), "create example.com");
        EXPECT_FALSE(f.service->calls.join(' ').contains("delete")) << "the domain stays";
        harness.unload();
    }
}

// Return presses the button the keyboard focused, not the step's default:
// Back on the redirect step goes back to the records and finishes nothing;
// a Copy on the records copies and stays.
// A screen reader hears the domain field's name, not its example, and which
// use of the domain is chosen, however it was chosen.
TEST_F(DomainSetupScreensTest, AssistiveToolsReadTheDomainFieldAndTheChosenUse) {
    CustomDomainSetupViewModel &model = showFlow();
    ASSERT_TRUE(focused("domainField"));
    AssistiveTools tools;
    EXPECT_EQ(AssistiveTools::read(input("domainField"))->text(QAccessible::Name),
              localized("settings.custom-domains.redirect.your-domain"));
    auto expectChosen = [&](const char *chosen) {
        for (const char *option : {"unusedOption", "websiteOption"}) {
            QAccessibleInterface *accessible = AssistiveTools::read(one(option));
            ASSERT_NE(accessible, nullptr);
            EXPECT_TRUE(accessible->state().checkable) << option;
            EXPECT_EQ(accessible->state().checked, qstrcmp(option, chosen) == 0) << option << " with " << chosen;
        }
    };
    expectChosen("");
    click(one("unusedOption"));
    EXPECT_EQ(model.usage(), CustomDomainSetupViewModel::Usage::Unused);
    expectChosen("unusedOption");
    // Return and Space on the chosen option keep it chosen.
    one("unusedOption")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    expectChosen("unusedOption");
    click(one("websiteOption"));
    EXPECT_EQ(model.usage(), CustomDomainSetupViewModel::Usage::Website);
    expectChosen("websiteOption");
    // A screen reader's Press chooses as a click does.
    ASSERT_TRUE(AssistiveTools::act(one("unusedOption"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(model.usage(), CustomDomainSetupViewModel::Usage::Unused);
    expectChosen("unusedOption");
    harness.unload();
}

TEST_F(DomainSetupScreensTest, ReturnPressesTheFocusedButtonOfAStep) {
    struct Case {
        const char *name;
        bool onRedirect;
        const char *button;
        int copyIndex;
        Page after;
        const char *copied;
    };
    const Case cases[] = {
        {"Back on the redirect step", true, "secondaryButton", 0, Page::DnsSetup, ""},
        {"Copy on the records", false, "copyButton", 2, Page::DnsSetup, "tessaline-verification=8c1f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.service->createdRecords = threeVerificationRecords();
        f.service->calls.clear();
        f.screens.clipboard.clear();
        closeActions = 0;
        CustomDomainSetupViewModel &model = showFlow();
        ASSERT_TRUE(focused("domainField"));
        type("example.com");
        click(one("unusedOption"));
        input("domainField")->forceActiveFocus();
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return one("dnsStep") != nullptr; }));
        if (c.onRedirect) {
            key(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return one("redirectStep") != nullptr; }));
            click(one("redirectField"));
            type("example.org");
            ASSERT_TRUE(one("primaryButton")->isEnabled());
        }
        QQuickItem *button = c.onRedirect ? one(c.button) : harness.findAll(c.button).value(c.copyIndex);
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        EXPECT_EQ(model.currentPage(), c.after);
        EXPECT_EQ(closeActions, 0);
        EXPECT_EQ(f.service->calls, QStringList{"create example.com"});
        EXPECT_EQ(f.screens.clipboard.text().value_or(QString()), QString::fromLatin1(c.copied));
        harness.unload();
    }
}

TEST_F(DomainSetupScreensTest, AWebsitesDomainChoosesASubdomainAndShowsAFailureOverTheStep) {
    CustomDomainSetupViewModel &model = showFlow();
    ASSERT_TRUE(focused("domainField"));
    type("example.com");
    click(one("websiteOption"));
    input("domainField")->forceActiveFocus();
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("subdomainField"));
    EXPECT_EQ(one("subdomainSuffix")->property("text").toString(), ".example.com");
    EXPECT_FALSE(one("continueButton")->isEnabled());
    type("go");
    EXPECT_TRUE(one("continueButton")->isEnabled());
    expectNamedControls();
    render("custom-domain-setup-subdomain");

    // Escape goes back with the texts kept, Return comes back.
    key(Qt::Key_Escape);
    ASSERT_TRUE(focused("domainField"));
    EXPECT_EQ(input("domainField")->property("text").toString(), "example.com");
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("subdomainField"));
    EXPECT_EQ(input("subdomainField")->property("text").toString(), "go");

    f.service->createFailure = std::make_exception_ptr(DomainTakenError());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return opened("setupErrorAlert"); }));
    EXPECT_EQ(f.service->calls, QStringList{"create go.example.com"});
    EXPECT_EQ(model.currentPage(), Page::Subdomain);
    render("custom-domain-setup-error");
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !opened("setupErrorAlert"); }));
    EXPECT_FALSE(model.errorTexts());
    EXPECT_EQ(input("subdomainField")->property("text").toString(), "go");
    EXPECT_TRUE(focused("subdomainField"));

    // Back on the domain step, Escape cancels the flow.
    key(Qt::Key_Escape);
    ASSERT_TRUE(focused("domainField"));
    key(Qt::Key_Escape);
    EXPECT_EQ(closeActions, 1);
}

TEST_F(DomainSetupScreensTest, AQmlOpenerMakesTheFlowsModelAndFollowsItsClosing) {
    QQuickItem *root = harness.load(R"(import QtQuick
import Tessaline.UI
CustomDomainSetupView {
    property int closings: 0
    model: CustomDomainSetupViewModel { onClosed: closings++ }
})");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(focused("domainField"));
    key(Qt::Key_Escape);
    EXPECT_EQ(root->property("closings").toInt(), 1);
    EXPECT_EQ(f.service->calls, QStringList{"refresh"});
}

TEST_F(DomainSetupScreensTest, DnsRecordsOfAnExistingDomainStandAlone) {
    f.service->publish({customDomain("d1", "go.example.com", std::nullopt, threeVerificationRecords(), "Go links")});
    QQuickItem *root = harness.load(R"(import QtQuick
import Tessaline.UI
CustomDomainDNSView {
    property int dismissals: 0
    model: CustomDomainDNSViewModel { domainID: "d1" }
    cta: Strings.localized("button.close")
    focus: true
    onDismissed: dismissals++
})",
                                    {}, {400, 1000});
    ASSERT_NE(root, nullptr);
    settleEvents();
    // The button has the keys: Return presses it.
    EXPECT_EQ(harness.window()->activeFocusItem(), one("ctaButton"));
    key(Qt::Key_Return);
    EXPECT_EQ(root->property("dismissals").toInt(), 1);
    EXPECT_EQ(root->implicitWidth(), 400);
    EXPECT_EQ(harness.findAll("recordCard").size(), 3);
    QStringList values;
    for (QQuickItem *v : harness.findAll("recordValue")) values << v->property("text").toString();
    EXPECT_EQ(values.mid(0, 4), (QStringList{"TXT", "_tessaline", "tessaline-verification=8c1f", "86400"}));
    EXPECT_EQ(values.mid(4, 2), (QStringList{"TXT", "@"}));
    EXPECT_FALSE(one("hostDisclaimer"));
    expectNamedControls();
    render("custom-domain-dns");

    click(one("helpButton"));
    EXPECT_EQ(f.opener->opened.size(), 1);
    EXPECT_FALSE(shownInWindow("unopenedAddress"));

    // No browser: the alert says so and offers the address to copy.
    f.opener->opens = false;
    click(one("helpButton"));
    ASSERT_TRUE(shownInWindow("unopenedAddress"));
    EXPECT_EQ(shownInWindow("unopenedAddress")->property("text").toString(),
              WebAddresses::customDomainHelp().toString(QUrl::FullyEncoded));
    render("custom-domain-dns-help-unopened");
    click(shownInWindow("copyAddressButton"));
    EXPECT_EQ(f.screens.clipboard.text(), WebAddresses::customDomainHelp().toString());
    click(shownInWindow("okButton"));
    EXPECT_FALSE(shownInWindow("unopenedAddress"));
    f.opener->opens = true;
    // The screen's focus is still on the help button, so Return opens the
    // guide again rather than dismissing.
    root->forceActiveFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(f.opener->opened.size(), 3);
    EXPECT_EQ(root->property("dismissals").toInt(), 1);
    click(one("ctaButton"));
    EXPECT_EQ(root->property("dismissals").toInt(), 2);
    EXPECT_EQ(f.events().count("open_custom_domain_dns"), 1);
}

// Tab alone reads every record at the step's own size: each copy button it
// focuses is scrolled fully into view, above the button band, and Space on
// it copies that row's value.
TEST_F(DomainSetupScreensTest, TabBringsEachRecordsCopyButtonIntoView) {
    f.service->publish({customDomain("d1", "go.example.com", std::nullopt, threeVerificationRecords(), "Go links")});
    QQuickItem *root = harness.load(R"(import QtQuick
import Tessaline.UI
CustomDomainDNSView {
    model: CustomDomainDNSViewModel { domainID: "d1" }
    cta: Strings.localized("button.close")
    focus: true
})",
                                    {}, {400, 530});
    ASSERT_NE(root, nullptr);
    settleEvents();
    QQuickItem *band = one("ctaButton");
    ASSERT_NE(band, nullptr);
    const qreal bandTop = band->mapToItem(root, QPointF(0, 0)).y() - 18;  // the band holds the button 18 points in
    QStringList copied;
    one("helpButton")->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        key(Qt::Key_Tab);
        QQuickItem *focus = harness.window()->activeFocusItem();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(focus->objectName(), "copyButton");
        const QRectF shown = focus->mapRectToItem(root, focus->boundingRect());
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), bandTop);
        key(Qt::Key_Space);
        copied << f.screens.clipboard.text().value_or(QString());
    }
    EXPECT_EQ(copied.mid(0, 4), (QStringList{"TXT", "_tessaline", "tessaline-verification=8c1f", "86400"}));
    EXPECT_EQ(copied.mid(8, 4), (QStringList{"CNAME", "go", "cname.tessaline.example", "86400"}));
    render("custom-domain-dns-last-copy-focused");
    key(Qt::Key_Tab);
    EXPECT_EQ(harness.window()->activeFocusItem(), band);
}

TEST_F(DomainSetupScreensTest, RedirectSettingsSaveCancelAndKeepAFailedText) {
    f.service->publish({customDomain("d1", "example.com", "https://example.org/old")});
    QQuickItem *root = harness.load(R"(import QtQuick
import Tessaline.UI
CustomDomainRedirectView {
    property int closes: 0
    model: CustomDomainRedirectViewModel { domainID: "d1"; onSaved: closes++ }
    primaryCta: Strings.localized("settings.custom-domains.redirect.save-cta")
    secondaryCta: Strings.localized("button.cancel")
    focus: true
    onPrimaryActivated: model.save()
    onSecondaryActivated: closes += 10
})");
    ASSERT_NE(root, nullptr);
    settleEvents();
    EXPECT_EQ(root->width(), 400);
    EXPECT_EQ(one("domainName")->property("text").toString(), "example.com");
    // The field waits for a click; the secondary button stands first.
    EXPECT_FALSE(input("redirectField")->hasActiveFocus());
    EXPECT_LT(one("secondaryButton")->x(), one("primaryButton")->x());
    expectNamedControls();
    render("custom-domain-redirect-settings");

    // Unchanged: closes with no request.
    key(Qt::Key_Return);
    EXPECT_EQ(root->property("closes").toInt(), 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(root->property("closes").toInt(), 11);

    f.service->updateFailure = std::make_exception_ptr(DomainNotFoundError());
    click(one("redirectField"));
    type("/new");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return opened("redirectErrorAlert"); }));
    EXPECT_EQ(f.service->calls, QStringList{"update d1 https://example.org/old/new"});
    EXPECT_EQ(root->property("closes").toInt(), 11);
    EXPECT_EQ(input("redirectField")->property("text").toString(), "https://example.org/old/new");
    render("custom-domain-redirect-error");
    key(Qt::Key_Escape);
    ASSERT_TRUE(focused("redirectField"));
    EXPECT_EQ(root->property("closes").toInt(), 11);
}

}  // namespace
}  // namespace tessa::test::domains

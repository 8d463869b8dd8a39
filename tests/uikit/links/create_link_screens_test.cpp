// The new-link form and the quick-shortening panel offscreen: they load over
// the container AppServices hands out without a QML warning, follow their
// models, move the focus as the keys say, reach every control by keyboard,
// and (with TESSALINE_GALLERY_DIR set) render in light and dark at the
// pop-up panel's width.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/links/links_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/links/create_link_form_rules.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "TessalineUIKit/links/quick_short_view_model.h"
#include "platform/clock/clock.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <functional>

namespace tessa::test {
namespace {

using ui::CreateLinkFormRules;
using ui::CreateLinkModel;
using State = CreateLinkModel::State;

// The pop-up panel's frame: 300 wide, the form inset by 12 on each side.
const QString popupDocument = QStringLiteral(R"(import QtQuick
import Tessaline.UI
Rectangle {
    width: 300
    implicitHeight: form.implicitHeight + 24
    color: Theme.backgroundPrimary
    CreateLinkForm {
        id: form
        objectName: "form"
        x: 12
        y: 12
        width: 276
        model: CreateLinkModel {}
        %1
    }
}
)");

void settleForm() {
    settleEvents();
    QTest::qWait(10);
}

using tessa::test::ContainerScope;

class CreateLinkFormTest : public ::testing::Test {
protected:
    void load(const QString &actions = {}) {
        // The button's confirmation runs on this clock.
        fixture.container.setAppStores({.clock = &clock});
        root = harness.load(popupDocument.arg(actions));
        ASSERT_NE(root, nullptr);
        form = harness.find("form");
        model = qobject_cast<CreateLinkModel *>(qvariant_cast<QObject *>(form->property("model")));
        ASSERT_NE(model, nullptr);
        settleForm();
    }
    void choose(const Domain &domain) {
        model->setDomain(domain);
        settleForm();
    }
    // A link made, its confirmation showing.
    void makeALink() {
        fixture.signIn();
        load();
        choose(plainDomain());
        model->setDestinationURL(validURL);
        syncWait(model->submit());
        ASSERT_EQ(buttonState(), CreateLinkFormRules::Success);
    }
    QQuickItem *item(const char *name) const { return harness.find(QString::fromLatin1(name)); }
    QQuickItem *input(const char *fieldName) const {
        QQuickItem *field = item(fieldName);
        return field ? qvariant_cast<QQuickItem *>(field->property("input")) : nullptr;
    }
    bool focused(const char *fieldName) const {
        QQuickItem *in = input(fieldName);
        return in && waitUntil([&] { return in->hasActiveFocus(); }, std::chrono::milliseconds(1000));
    }
    void type(const QString &text) {
        for (QChar c : text) QTest::keyClick(harness.window(), c.toLatin1());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(harness.window(), k, modifiers); }
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
    }
    // Also in the window's overlay, where menus open.
    QList<QQuickItem *> inWindow(const QString &name) {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->objectName() == name) out << i;
            for (QQuickItem *child : i->childItems()) walk(child);
        };
        walk(harness.window()->contentItem());
        return out;
    }
    QString buttonLabel() const { return item("createButtonLabel")->property("text").toString(); }
    int buttonState() const { return form->property("buttonState").toInt(); }

    FakeClock clock;
    LinksFixture fixture;
    MessageTrap trap;
    ScreenHarness harness;
    // After the harness, whose own preview container it replaces.
    ContainerScope scope{fixture.container};
    QQuickItem *root = nullptr;
    QQuickItem *form = nullptr;
    CreateLinkModel *model = nullptr;
};

TEST_F(CreateLinkFormTest, RowsFollowTheDomainAndThePickerListsEveryDomain) {
    load();
    struct Case {
        Domain domain;
        bool slug;
        bool tags;
    };
    for (const Case &c :
         {Case{slugAndTagsDomain(), true, true}, Case{tagsDomain(), false, true}, Case{plainDomain(), false, false}}) {
        SCOPED_TRACE(c.domain.name().toStdString());
        choose(c.domain);
        EXPECT_EQ(item("slugField") != nullptr && item("slugField")->isVisible(), c.slug);
        EXPECT_EQ(item("tagsField")->isVisible(), c.tags);
        EXPECT_EQ(item("domainLabel")->property("text").toString(), c.domain.name());
        // The drop-down is as wide as its label, at most 100 beside a slug.
        // (After the next polish, which lays the row out again.)
        EXPECT_TRUE(waitUntil([&] {
            return (item("domainDropDown")->width() <= 100) ==
                   (c.slug || item("domainDropDown")->implicitWidth() <= 100);
        }));
    }

    // The menu offers every service's domains; picking one chooses it.
    click(item("domainDropDown"));
    QList<QQuickItem *> entries;
    ASSERT_TRUE(waitUntil([&] {
        entries = inWindow("domainMenuItem");
        return entries.size() == 4 && entries.first()->isVisible();
    }));
    QStringList names;
    for (QQuickItem *entry : entries) names << entry->property("text").toString();
    EXPECT_EQ(names, (QStringList{"tess.example", "brand.example", "bit.example", "is.example"}));
    harness.render("create-link-form-domain-menu");
    click(entries.at(1));
    settleForm();
    EXPECT_EQ(model->domain(), slugAndTagsDomain());
    EXPECT_EQ(fixture.domains->defaultDomain(), slugAndTagsDomain());

    // By keyboard: the menu opens on the current domain, marked; Up picks
    // the one above, and the pick leaves the focus on the drop-down that
    // opened the menu, not on the next control in line.
    QQuickItem *dropDown = item("domainDropDown");
    dropDown->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return inWindow("domainMenuItem").first()->isVisible(); }));
    EXPECT_TRUE(inWindow("domainMenuItem").at(1)->property("highlighted").toBool());
    EXPECT_TRUE(inWindow("domainMenuItem").at(1)->property("current").toBool());
    EXPECT_FALSE(inWindow("domainMenuItem").at(0)->property("current").toBool());
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    settleForm();
    EXPECT_EQ(model->domain(), serviceDomain());
    EXPECT_EQ(harness.window()->activeFocusItem(), dropDown);

    // Hiding a field empties nothing.
    model->setSlug("kept");
    choose(plainDomain());
    EXPECT_EQ(model->slug(), "kept");
}

TEST_F(CreateLinkFormTest, KeysMoveThroughTheFieldsAndCreate) {
    fixture.signIn();
    load();
    choose(slugAndTagsDomain());
    // Shown with an empty destination, the form focuses it.
    ASSERT_TRUE(focused("destinationField"));
    type(validURL);
    EXPECT_EQ(model->destinationURL(), validURL);
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("slugField"));
    type("mine");
    key(Qt::Key_Tab);
    ASSERT_TRUE(focused("tagsField"));
    type("news,");
    EXPECT_EQ(model->tags(), QStringList{"news"});
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return fixture.links->requests.size() == 1; }));
    EXPECT_EQ(fixture.links->requests.first().slug(), "mine");
    EXPECT_EQ(fixture.links->requests.first().tags(), QStringList{"news"});

    // The model emptied its fields: so do the fields, bindings intact.
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
    settleForm();
    EXPECT_EQ(input("destinationField")->property("text").toString(), "");
    EXPECT_EQ(input("slugField")->property("text").toString(), "");
    EXPECT_TRUE(item("tagsField")->property("tags").toStringList().isEmpty());
    // The next address typed is a destination again, not a tag.
    ASSERT_TRUE(focused("destinationField"));
    type("https://example.com/next");
    EXPECT_EQ(model->destinationURL(), "https://example.com/next");
    EXPECT_TRUE(model->tags().isEmpty());
    // ...and follow the model when it loads a value.
    model->setDestinationURL("https://example.com/loaded");
    EXPECT_EQ(input("destinationField")->property("text").toString(), "https://example.com/loaded");
}

// A tag still being typed when the link is made goes with it, by either way
// of making it, and does not stay behind to run into the next link's tags.
TEST_F(CreateLinkFormTest, ATagStillBeingTypedGoesWithTheLink) {
    struct Case {
        const char *name;
        std::function<void()> create;
    };
    const Case cases[] = {
        {"Ctrl+Return", [&] { key(Qt::Key_Return, Qt::ControlModifier); }},
        {"the button", [&] { click(item("createButton")); }},
    };
    fixture.signIn();
    load();
    choose(slugAndTagsDomain());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        fixture.links->requests.clear();
        ASSERT_TRUE(focused("destinationField"));
        type(validURL);
        key(Qt::Key_Return);
        key(Qt::Key_Return);
        ASSERT_TRUE(focused("tagsField"));
        type("news,sport");
        test.create();
        ASSERT_TRUE(waitUntil([&] { return fixture.links->requests.size() == 1; }));
        EXPECT_EQ(fixture.links->requests.first().tags(), (QStringList{"news", "sport"}));
        ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
        settleForm();
        EXPECT_EQ(input("tagsField")->property("text").toString(), "");
        EXPECT_TRUE(model->tags().isEmpty());
        clock.advance(std::chrono::seconds(5));
        settleForm();
    }
}

TEST_F(CreateLinkFormTest, ReturnInAnEmptySlugLeadsToTheTags) {
    fixture.signIn();
    load();
    choose(slugAndTagsDomain());
    ASSERT_TRUE(focused("destinationField"));
    type(validURL);
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("slugField"));
    // No slug: Return (or Enter) goes on to the tags, and nothing is made yet.
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("tagsField"));
    form->property("focusState").value<QObject *>()->setProperty("value", CreateLinkFormRules::Slug);
    ASSERT_TRUE(focused("slugField"));
    key(Qt::Key_Enter);
    ASSERT_TRUE(focused("tagsField"));
    settleForm();
    EXPECT_TRUE(fixture.links->requests.isEmpty());

    type("news,");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return fixture.links->requests.size() == 1; }));
    EXPECT_EQ(fixture.links->requests.first().slug(), "");
    EXPECT_EQ(fixture.links->requests.first().tags(), QStringList{"news"});
}

TEST_F(CreateLinkFormTest, OpenedOnALongAddressItShowsItsStart) {
    load();
    harness.window()->hide();
    // What the pop-up does before it shows: fill the form from the clipboard.
    model->setDestinationURL("https://example.org/" + QString(120, u'a') + "/end");
    harness.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.window()));
    settleForm();
    QQuickItem *in = input("destinationField");
    EXPECT_EQ(in->property("cursorPosition").toInt(), 0);
    QRectF first;
    QMetaObject::invokeMethod(in, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
    EXPECT_EQ(first.x(), 0) << "scrolled to the end of the address";
    harness.render("create-link-form-long-address");
}

TEST_F(CreateLinkFormTest, ReturnCreatesFromTheLastFieldAndTabMovesOn) {
    fixture.signIn();
    load();
    choose(plainDomain());
    ASSERT_TRUE(focused("destinationField"));
    // Tab in the only text field goes on to the next control.
    key(Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return item("domainDropDown")->hasActiveFocus(); }));
    QMetaObject::invokeMethod(form, "appear");
    ASSERT_TRUE(focused("destinationField"));
    type(validURL);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return fixture.links->requests.size() == 1; }));
    EXPECT_FALSE(input("destinationField")->hasActiveFocus());
    EXPECT_TRUE(form->property("focusState").value<QObject *>()->property("value").isNull());
}

TEST_F(CreateLinkFormTest, EveryControlIsReachedByTabAndNamed) {
    fixture.signIn();
    load(QStringLiteral(
        R"(StatefulButton { objectName: "menuButton"; iconName: "window-close-symbolic"; Accessible.name: "Menu" })"));
    choose(slugAndTagsDomain());
    model->setDestinationURL(validURL);
    QSet<QString> reached;
    QQuickItem *start = input("destinationField");
    start->forceActiveFocus();
    QQuickItem *current = start;
    for (int i = 0; i < 10; ++i) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(current);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        EXPECT_FALSE(name.isEmpty()) << current->metaObject()->className() << " "
                                     << current->parentItem()->objectName().toStdString();
        for (QQuickItem *named = current; named; named = named->parentItem()) reached << named->objectName();
        current = current->nextItemInFocusChain(true);
        if (current == start) break;
    }
    for (const char *control :
         {"destinationField", "menuButton", "domainDropDown", "slugField", "tagsField", "createButton"})
        EXPECT_TRUE(reached.contains(control)) << control;
    // The destination has a name of its own, not its placeholder.
    QAccessibleInterface *destination = QAccessible::queryAccessibleInterface(input("destinationField"));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->text(QAccessible::Name), localized("create-link.destination-url.accessibility-label"));
}

TEST_F(CreateLinkFormTest, TheButtonAndTheErrorLineFollowTheModel) {
    fixture.signIn();
    load();
    choose(tagsDomain());
    EXPECT_EQ(buttonLabel(), localized("create-link.cta"));
    EXPECT_FALSE(item("createButton")->isEnabled());  // nothing to shorten yet

    // A failure shows its error until the destination changes.
    fixture.links->respond = [](const CreateLinkRequest &) -> ShortLink {
        throw LocalizedErrorWithKey("generic-error", std::nullopt);
    };
    model->setDestinationURL(validURL);
    ASSERT_TRUE(item("createButton")->isEnabled());
    click(item("createButton"));
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Failure; }));
    EXPECT_TRUE(item("errorLine")->isVisible());
    EXPECT_EQ(item("errorLine")->property("description").toString(),
              localizedFormat("shortening-error.failed", {"bit.example", localized("generic-error")}));
    EXPECT_EQ(buttonLabel(), localized("create-link.cta"));
    input("destinationField")->forceActiveFocus();
    type("x");
    EXPECT_FALSE(item("errorLine")->isVisible());
    // The longer text's lines fold away before the button is pressed again.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *button = item("createButton");
        return button->mapToScene({0, button->height()}).y() <= harness.window()->height();
    }));

    // While loading the destination and the domain row take nothing; the
    // tags stay open.
    fixture.links->respond = LinksFixture().links->respond;
    fixture.links->gated = true;
    model->setDestinationURL(validURL);
    click(item("createButton"));
    ASSERT_EQ(model->state(), State::Loading);
    EXPECT_FALSE(item("destinationField")->isEnabled());
    EXPECT_FALSE(item("domainDropDown")->isEnabled());
    EXPECT_TRUE(item("tagsField")->isEnabled());
    EXPECT_FALSE(item("createButton")->isEnabled());
    EXPECT_EQ(buttonState(), CreateLinkFormRules::Loading);

    // The confirmation, then Create again.
    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
    EXPECT_EQ(buttonLabel(), localized("create-link.copied.confirmation"));
    EXPECT_FALSE(item("createButton")->isEnabled());
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(buttonLabel(), localized("create-link.copied.confirmation"));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(buttonLabel(), localized("create-link.cta"));
}

TEST_F(CreateLinkFormTest, TheConfirmationDoesNotOverrideANewerCreation) {
    ASSERT_NO_FATAL_FAILURE(makeALink());

    // A destination submitted during the confirmation starts a creation...
    fixture.links->gated = true;
    model->setDestinationURL(validURL);
    input("destinationField")->forceActiveFocus();
    key(Qt::Key_Return);
    ASSERT_EQ(model->state(), State::Loading);
    // ...whose progress the running-out confirmation leaves alone.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(buttonState(), CreateLinkFormRules::Loading);
    EXPECT_FALSE(item("createButton")->isEnabled());
    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
}

// The panel reopened right after a link, or an address pasted at once: the
// last link's confirmation gives way to Create for the new address.
TEST_F(CreateLinkFormTest, ANewAddressEndsTheLastLinksConfirmation) {
    ASSERT_NO_FATAL_FAILURE(makeALink());
    ASSERT_FALSE(item("createButton")->isEnabled());

    model->setDestinationURL(validURL);
    EXPECT_EQ(buttonState(), CreateLinkFormRules::Create);
    EXPECT_EQ(buttonLabel(), localized("create-link.cta"));
    ASSERT_TRUE(item("createButton")->isEnabled());
    fixture.links->gated = true;
    click(item("createButton"));
    EXPECT_EQ(model->state(), State::Loading);
    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
}

TEST_F(CreateLinkFormTest, SignedOutTheButtonAsksForASignUp) {
    load();
    ASSERT_EQ(model->state(), State::LoginRequired);
    EXPECT_EQ(buttonLabel(), localized("sign-up.cta"));
    EXPECT_TRUE(item("createButton")->isEnabled());
    QSignalSpy signUps(model, &CreateLinkModel::signUpRequested);
    click(item("createButton"));
    EXPECT_TRUE(waitUntil([&] { return signUps.count() == 1; }));
    EXPECT_TRUE(fixture.links->requests.isEmpty());
}

TEST_F(CreateLinkFormTest, AFormBuiltOverAWaitingModelOffersTheSignUpAtOnce) {
    CreateLinkModel kept(fixture.container);
    settleForm();
    ASSERT_EQ(kept.state(), State::LoginRequired);
    root = harness.load(QStringLiteral("import Tessaline.UI\nCreateLinkForm { width: 276; model: keptModel }"),
                        {{"keptModel", QVariant::fromValue(&kept)}});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("buttonState").toInt(), CreateLinkFormRules::SignUp);
    harness.load(QStringLiteral("import QtQuick\nItem {}"));  // the form goes before its model
}

TEST_F(CreateLinkFormTest, Gallery) {
    // The pop-up at its width over the preview container's sample data.
    FakeClock previewClock;
    platform::MemoryClipboard clipboard;
    std::unique_ptr<DependencyContainer> preview = DependencyContainer::stub(&clipboard, {&previewClock, {}, 7});
    ContainerScope previewScope(*preview);
    load();
    harness.render("create-link-form-empty");
    model->setDestinationURL(validURL);
    model->setSlug("launch");
    model->setTags({"news", "product", "spring-sale"});
    settleForm();
    harness.render("create-link-form-filled");
    model->startSubmit();
    settleForm();
    harness.render("create-link-form-loading");
    previewClock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
    harness.render("create-link-form-success");

    // The test doubles for the states the preview does not reach.
    ContainerScope testScope(fixture.container);
    load();
    harness.render("create-link-form-sign-up");
    fixture.signIn();
    choose(plainDomain());
    fixture.links->respond = [](const CreateLinkRequest &) -> ShortLink {
        throw LocalizedErrorWithKey("background-shortener.no-domain", std::nullopt);
    };
    model->setDestinationURL("https://example.com/a/very/long/address/that/does/not/fit/into/the/field?at=all");
    syncWait(model->submit());
    settleForm();
    harness.render("create-link-form-failure");

    // The phone layout stays drawable.
    load(QStringLiteral("idiom: Idiom.Mobile"));
    choose(slugAndTagsDomain());
    model->setTags({"news"});
    settleForm();
    EXPECT_TRUE(item("phoneSlugField")->isVisible());
    EXPECT_FALSE(item("slugField")->isVisible());
    harness.render("create-link-form-phone");
}

TEST(QuickShortView, ShowsProgressThenTheLinkOrTheErrorAndCloses) {
    LinksFixture fixture({plainDomain()});
    MessageTrap trap;
    ScreenHarness harness;
    ContainerScope scope(fixture.container);
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
QuickShortView {
    width: 300
    height: 220
    model: QuickShortViewModel {}
})"));
    ASSERT_NE(root, nullptr);
    auto *model = qobject_cast<ui::QuickShortViewModel *>(qvariant_cast<QObject *>(root->property("model")));
    ASSERT_NE(model, nullptr);
    QSignalSpy dismissals(model, &ui::QuickShortViewModel::dismissed);
    EXPECT_TRUE(harness.find("progressView")->isVisible());
    harness.render("quick-short-working");

    model->shortenURL(validURL);
    ASSERT_TRUE(waitUntil([&] { return harness.find("successView")->isVisible(); }));
    EXPECT_FALSE(harness.find("progressView")->isVisible());
    EXPECT_EQ(harness.find("shortURLText")->property("text").toString(), "is.example/abc");
    EXPECT_EQ(harness.find("destinationURLText")->property("text").toString(), "example.com/a/long/path");
    harness.render("quick-short-success");
    QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                      harness.find("closeButton")->mapToScene({10, 10}).toPoint());
    EXPECT_EQ(dismissals.count(), 1);

    fixture.links->respond = [](const CreateLinkRequest &) -> ShortLink {
        throw LocalizedErrorWithKey("background-shortener.no-domain", std::nullopt);
    };
    model->shortenURL(validURL);
    ASSERT_TRUE(waitUntil([&] { return harness.find("errorView")->isVisible(); }));
    // Named after the service (here its domain), and saying nothing was shortened.
    EXPECT_EQ(harness.find("errorText")->property("text").toString(),
              localizedFormat("shortening-error.failed",
                              {fixture.domains->defaultDomain()->name(), localized("background-shortener.no-domain")}));
    harness.render("quick-short-error");
    // Escape closes the error.
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_EQ(dismissals.count(), 2);
    EXPECT_FALSE(dismissals.last().first().value<std::optional<ShortLink>>().has_value());
}

}  // namespace
}  // namespace tessa::test

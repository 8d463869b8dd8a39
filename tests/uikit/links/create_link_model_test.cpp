// The new-link model without a display: its state over account and domain
// changes, the Create action, what a creation sends and what it leaves, and
// the form's button and key rules.
#include "support/sync_wait.h"
#include "uikit/links/links_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/shortening_failure.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "TessalineUIKit/links/create_link_form_rules.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessa::test {
namespace {

using ui::CreateLinkFormRules;
using ui::CreateLinkModel;
using State = CreateLinkModel::State;

// Drives one CreateLinkModel at a time against the fakes held by LinksFixture: a test picks a
// domain, fills the fields, runs submit or startSubmit, then reads the model's state and what the
// fake link service, clipboard and analytics recorded. Account and domain changes reach the model
// through the event loop, so settleEvents runs between such a change and the expectations about
// it. GoogleTest builds a new fixture for each test, but tests that loop over cases share one
// among their cases and reset its recordings or answers by hand.
class CreateLinkModelTest : public ::testing::Test {
protected:
    // Settles before returning, so a test starts from the state the account check leads to. With
    // the fixture's default domain and nobody signed in, that is LoginRequired and not Idle.
    std::unique_ptr<CreateLinkModel> makeModel() {
        auto model = std::make_unique<CreateLinkModel>(fixture.container);
        settleEvents();
        return model;
    }
    // Needed before most creations: while the model stays on the service's own domain without an
    // account, submit asks for a sign-up and never reaches the fake link service.
    void choose(CreateLinkModel &model, const Domain &domain) {
        model.setDomain(domain);
        settleEvents();
    }
    // Ends in failure with the text of `key` as the error.
    void fail(CreateLinkModel &model, const QString &key) {
        // The key is captured by value because this answer stays installed in the fixture after
        // fail has returned, and later submits would run it again. A test that wants a success
        // afterwards has to put a working answer back.
        fixture.links->respond = [key](const CreateLinkRequest &) -> ShortLink {
            throw LocalizedErrorWithKey(key, std::nullopt);
        };
        // Overwrites whatever destination the test had set, since an invalid one would stop submit
        // before the fake is called. The slug and tags are left as they were.
        model.setDestinationURL(validURL);
        // The thrown error does not come out of submit. The model turns it into the Failure state
        // and an error text, so the caller can go straight on to its expectations.
        syncWait(model.submit());
    }

    LinksFixture fixture;
};

// Builds the model directly instead of through makeModel, because the settling there would hide
// the first state.
TEST_F(CreateLinkModelTest, StartsIdleAndAsksForAnAccountOnceTheLoopRuns) {
    CreateLinkModel model(fixture.container);
    EXPECT_EQ(model.state(), State::Idle);
    EXPECT_EQ(model.destinationURL(), "");
    EXPECT_EQ(model.slug(), "");
    EXPECT_TRUE(model.tags().isEmpty());
    EXPECT_EQ(model.domain(), serviceDomain());
    EXPECT_EQ(model.domainList(), fixture.domains->domains());
    EXPECT_EQ(model.domainListEntries().size(), 4);
    // Entries are variants holding maps. A missing key would give an empty string here, so the
    // comparison fails instead of crashing.
    EXPECT_EQ(model.domainListEntries().at(1).toMap().value("name").toString(), "brand.example");

    // Until the loop runs the model reports Idle even though nobody is signed in; the request for
    // an account arrives only with this step.
    settleEvents();
    EXPECT_EQ(model.state(), State::LoginRequired);
    EXPECT_TRUE(model.isCreateEnabled());  // asks for the sign-up, whatever the destination
}

// Two inputs decide between Idle and LoginRequired: the service's own domain needs an account, the
// plain one does not. The account is switched on and off while the service's domain stays chosen,
// so each input is seen to work on its own.
TEST_F(CreateLinkModelTest, StateFollowsTheDomainAndTheAccount) {
    auto model = makeModel();
    choose(*model, plainDomain());
    EXPECT_EQ(model->state(), State::Idle);
    choose(*model, serviceDomain());
    EXPECT_EQ(model->state(), State::LoginRequired);
    fixture.signIn();
    settleEvents();
    EXPECT_EQ(model->state(), State::Idle);
    fixture.signOut();
    settleEvents();
    EXPECT_EQ(model->state(), State::LoginRequired);
}

TEST_F(CreateLinkModelTest, TheChosenDomainIsTheApplicationsDefault) {
    auto model = makeModel();
    // Attached after makeModel so that changes during start-up are not counted. The expected 2 is
    // one for selectDomain(2) and one for the default set to plainDomain; the write-back of the
    // selection to the domain store must not add another.
    QSignalSpy domainChanges(model.get(), &CreateLinkModel::domainChanged);

    // The argument is a position in domainList. Position 2 holds a domain that takes tags but no
    // slug, which the two checks on hasCustomSlug and hasTags rely on.
    model->selectDomain(2);
    EXPECT_EQ(model->domain(), tagsDomain());
    EXPECT_EQ(fixture.domains->defaultDomain(), tagsDomain());
    EXPECT_EQ(model->domainName(), "bit.example");
    EXPECT_FALSE(model->hasCustomSlug());
    EXPECT_TRUE(model->hasTags());

    // A default chosen elsewhere replaces it; the same one again changes nothing.
    fixture.domains->setDefaultDomain(plainDomain());
    settleEvents();
    EXPECT_EQ(model->domain(), plainDomain());
    EXPECT_EQ(domainChanges.count(), 2);
    fixture.domains->setDefaultDomain(plainDomain());
    settleEvents();
    EXPECT_EQ(domainChanges.count(), 2);

    // A new list of domains reaches the picker.
    fixture.domains->setDomains({plainDomain()});
    settleEvents();
    EXPECT_EQ(model->domainList(), QList<Domain>{plainDomain()});
    model->selectDomain(5);  // out of range: ignored
    EXPECT_EQ(model->domain(), plainDomain());
}

// Brings the model into each of its five states in turn and tries the same destinations there.
// Only LoginRequired ignores the destination; in the other four, validity alone decides, even
// while a creation is running.
TEST_F(CreateLinkModelTest, CreateIsEnabledForAValidDestinationOrASignUp) {
    struct Case {
        const char *name;
        std::function<void(CreateLinkModel &)> reach;
        State state;
    };
    // Starts from a domain that needs no account, as LoginRequired would otherwise take the place
    // of the state the case wants to reach.
    const auto onPlain = [this](CreateLinkModel &m) { choose(m, plainDomain()); };
    const std::vector<Case> cases{
        {"idle", onPlain, State::Idle},
        {"login required", [this](CreateLinkModel &m) { choose(m, serviceDomain()); }, State::LoginRequired},
        {"failure",
         [&](CreateLinkModel &m) {
             onPlain(m);
             fail(m, "generic-error");
         },
         State::Failure},
        {"success",
         [&](CreateLinkModel &m) {
             onPlain(m);
             m.setDestinationURL(validURL);
             syncWait(m.submit());
         },
         State::Success},
        {"loading",
         [&](CreateLinkModel &m) {
             onPlain(m);
             fixture.links->gated = true;
             m.setDestinationURL(validURL);
             m.startSubmit();
         },
         State::Loading},
    };
    // Kept because the failure case replaces the fixture's answer with one that throws. Without
    // putting it back at the top of each round, the success case that follows would end in
    // Failure.
    const auto answer = fixture.links->respond;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixture.links->respond = answer;
        auto model = makeModel();
        c.reach(*model);
        ASSERT_EQ(model->state(), c.state);
        // An address without a scheme, such as example.com, counts as invalid just like empty
        // text.
        for (const QString &destination :
             {QString(), QStringLiteral("not an address"), QStringLiteral("example.com")}) {
            model->setDestinationURL(destination);
            EXPECT_EQ(model->isCreateEnabled(), c.state == State::LoginRequired) << destination.toStdString();
        }
        // The last destination tried was example.com, so outside LoginRequired the button is
        // disabled at this point and the valid address flips it exactly once. In LoginRequired it
        // was enabled all along, hence no signal.
        QSignalSpy enabledChanges(model.get(), &CreateLinkModel::isCreateEnabledChanged);
        model->setDestinationURL(validURL);
        EXPECT_TRUE(model->isCreateEnabled());
        EXPECT_EQ(enabledChanges.count(), c.state == State::LoginRequired ? 0 : 1);
        // The loading case still has a creation held at the gate. Opening it and settling lets
        // that creation finish while its model is alive, and leaves the gate open for the next
        // case.
        fixture.links->gated = false;
        fixture.links->release();
        settleEvents();
    }
}

TEST_F(CreateLinkModelTest, ASuccessCopiesAnnouncesAndClearsTheFields) {
    auto model = makeModel();
    choose(*model, slugAndTagsDomain());
    QSignalSpy succeeded(model.get(), &CreateLinkModel::succeeded);
    model->setDestinationURL(validURL);
    model->setSlug("mine");
    model->setTags({"news", "work"});

    syncWait(model->submit());

    // An assertion and not an expectation, since first() on an empty list is not allowed.
    ASSERT_EQ(fixture.links->requests.size(), 1);
    const CreateLinkRequest &sent = fixture.links->requests.first();
    EXPECT_EQ(sent.destinationURL(), validURL);
    EXPECT_EQ(sent.slug(), "mine");
    EXPECT_EQ(sent.tags(), (QStringList{"news", "work"}));
    EXPECT_EQ(sent.domain(), slugAndTagsDomain());
    EXPECT_EQ(fixture.clipboard.text(), "https://brand.example/abc");
    ASSERT_EQ(succeeded.count(), 1);
    // The outer first() is the first emission, the inner one its first argument: the short link.
    EXPECT_EQ(succeeded.first().first().toUrl(), QUrl("https://brand.example/abc"));
    EXPECT_EQ(model->state(), State::Success);
    EXPECT_EQ(model->destinationURL(), "");
    EXPECT_EQ(model->slug(), "");
    EXPECT_TRUE(model->tags().isEmpty());
    // The domain outlives the clearing, so the next link is made on the same one.
    EXPECT_EQ(model->domain(), slugAndTagsDomain());
    // Disabled because the destination is now empty, not because of the Success state; a valid
    // address typed in Success enables it again.
    EXPECT_FALSE(model->isCreateEnabled());
    // The event carries only whether a slug and tags were sent, not their text.
    EXPECT_EQ(fixture.analytics->described,
              QStringList{"create_link {has_custom_slug=true, has_tags=true, service=bitly-1}"});
}

TEST_F(CreateLinkModelTest, OnlyWhatTheDomainTakesIsSent) {
    // Fields hidden for the chosen domain keep their text but send nothing,
    // and the usage event tells what was sent.
    struct Case {
        Domain domain;
        QString slug;
        QStringList tags;
        QString expectedSlug;
        QStringList expectedTags;
        QString event;
    };
    // A flag in the event needs both a domain that takes the field and text in it. With tagsDomain
    // the slug "s" is dropped, so has_custom_slug is false although the field is filled; in the
    // last row the domain takes both, but empty fields still give false twice.
    const std::vector<Case> cases{
        {slugAndTagsDomain(), "s", {"t"}, "s", {"t"}, "has_custom_slug=true, has_tags=true"},
        {tagsDomain(), "s", {"t"}, "", {"t"}, "has_custom_slug=false, has_tags=true"},
        {plainDomain(), "s", {"t"}, "", {}, "has_custom_slug=false, has_tags=false"},
        {slugAndTagsDomain(), "", {}, "", {}, "has_custom_slug=false, has_tags=false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain.name().toStdString());
        // The recorders are shared by all rows. Without clearing, first() would return the request
        // of the row before.
        fixture.links->requests.clear();
        fixture.analytics->described.clear();
        auto model = makeModel();
        choose(*model, c.domain);
        model->setDestinationURL(validURL);
        model->setSlug(c.slug);
        model->setTags(c.tags);
        syncWait(model->submit());
        ASSERT_EQ(fixture.links->requests.size(), 1);
        EXPECT_EQ(fixture.links->requests.first().slug(), c.expectedSlug);
        EXPECT_EQ(fixture.links->requests.first().tags(), c.expectedTags);
        // value(0) yields an empty string when no event was recorded, so a missing event shows as
        // a plain mismatch.
        EXPECT_EQ(fixture.analytics->described.value(0),
                  "create_link {" + c.event + ", service=" + c.domain.serviceID() + "}");
    }
}

TEST_F(CreateLinkModelTest, ASecondCreateWhileOneRunsSendsNothing) {
    auto model = makeModel();
    choose(*model, plainDomain());
    fixture.links->gated = true;
    model->setDestinationURL(validURL);
    QSignalSpy succeeded(model.get(), &CreateLinkModel::succeeded);

    // Returns while the creation waits at the gate, and the state is already Loading without the
    // loop having run. That is what lets the model refuse a second call made right after.
    model->startSubmit();
    ASSERT_EQ(model->state(), State::Loading);
    EXPECT_TRUE(model->isCreateEnabled());  // the button's own state refuses it
    model->startSubmit();
    // Tries the other entry point as well. It must return at once: the gate opens only further
    // down, so waiting for the running creation here would never end.
    syncWait(model->createLink());
    EXPECT_EQ(fixture.links->requests.size(), 1);

    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));
    // Gives a wrongly started second creation time to surface before the counts are taken.
    settleEvents();
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(fixture.clipboard.writeCount(), 1);
    EXPECT_EQ(fixture.analytics->described.size(), 1);
}

TEST_F(CreateLinkModelTest, AFailureKeepsTheFieldsUntilSomethingChanges) {
    // Every failure names the service (no service owns the domain here, so
    // its name stands in) and says that nothing was shortened.
    auto failed = [](const QString &key) {
        // Builds the expected text from the domain's name and the translated reason, so the test
        // does not depend on the wording of any language.
        return localizedFormat("shortening-error.failed", {"brand.example", localized(key)});
    };
    auto model = makeModel();
    choose(*model, slugAndTagsDomain());
    model->setSlug("mine");
    fail(*model, "generic-error");
    EXPECT_EQ(model->state(), State::Failure);
    EXPECT_EQ(model->errorDescription(), failed("generic-error"));
    EXPECT_EQ(model->destinationURL(), validURL);
    EXPECT_EQ(model->slug(), "mine");

    // Submitting again straight from Failure works without a reset, and the new reason replaces
    // the old one.
    fail(*model, "create-link.cta");
    EXPECT_EQ(model->errorDescription(), failed("create-link.cta"));

    // A service out of reach says so in those words.
    fixture.links->respond = [](const CreateLinkRequest &) -> ShortLink {
        throw platform::HttpTransportError(platform::HttpTransportError::Kind::ConnectionRefused, "Connection refused");
    };
    // No destination is set here: the failure before kept the valid one.
    syncWait(model->submit());
    EXPECT_EQ(model->errorDescription(), localizedFormat("shortening-error.unreachable", {"brand.example"}));

    // Any other error reads as the generic one.
    fixture.links->respond = [](const CreateLinkRequest &) -> ShortLink { throw std::runtime_error("boom"); };
    syncWait(model->submit());
    EXPECT_EQ(model->state(), State::Failure);
    EXPECT_EQ(model->errorDescription(), failed("generic-error"));

    // Opening the panel again clears it, and keeps the fields; its line
    // goes too while the clipboard still holds the same address.
    fixture.clipboard.setText(validURL);
    // Checks the premise: field and clipboard hold the same address, so opening the panel changes
    // no text. The line must then be cleared by the opening itself and not as a side effect of an
    // edited destination.
    ASSERT_EQ(model->destinationURL(), validURL);
    ASSERT_FALSE(model->errorLine().isEmpty());
    model->onAppearDesktop();
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_EQ(model->errorDescription(), "");
    EXPECT_EQ(model->errorLine(), "");
    EXPECT_EQ(model->destinationURL(), validURL);
    EXPECT_EQ(model->slug(), "mine");

    // So does a change of account or domain.
    fail(*model, "generic-error");
    // The chosen domain needs no account, yet signing in still takes the model from Failure to
    // Idle.
    fixture.signIn();
    settleEvents();
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_EQ(model->slug(), "mine");
}

// The service made the link but could not keep it in its history: the link
// is copied and announced, the fields clear, and the error line tells only
// the storage problem.
TEST_F(CreateLinkModelTest, ALinkMadeButNotStoredIsCopiedAndOnlyTheStorageProblemIsTold) {
    auto model = makeModel();
    choose(*model, slugAndTagsDomain());
    QSignalSpy succeeded(model.get(), &CreateLinkModel::succeeded);
    // Saved so that the replacement below can build the same link the fake would normally return
    // and put it inside the error.
    const auto answer = fixture.links->respond;
    fixture.links->respond = [answer](const CreateLinkRequest &request) -> ShortLink {
        // The error carries two things the model uses separately: the finished link, which goes to
        // the clipboard and the signal, and the cause, which supplies the error line.
        throw LinkNotStoredError(answer(request), std::make_exception_ptr(UnreadableCloudHistoryError("s-history")));
    };
    model->setDestinationURL(validURL);
    model->setSlug("mine");
    syncWait(model->submit());

    EXPECT_EQ(fixture.clipboard.text(), "https://brand.example/abc");
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(model->destinationURL(), "");
    EXPECT_EQ(model->slug(), "");
    // The state is Failure although the link exists. With the destination cleared Create is
    // disabled, so the user is not led into making the same link twice.
    EXPECT_EQ(model->state(), State::Failure);
    // The line is the cause's description and its recovery advice joined by a space, without the
    // "failed" sentence that would claim nothing was shortened.
    EXPECT_EQ(model->errorLine(), localized("service-cache.unreadable-history-error") + " " +
                                      localized("service-cache.unreadable-history-error.recovery"));
}

TEST_F(CreateLinkModelTest, LoadingStaysAndSuccessGivesWayOnlyToASignUp) {
    auto model = makeModel();
    choose(*model, plainDomain());
    fixture.links->gated = true;
    model->setDestinationURL(validURL);
    model->startSubmit();
    // Elsewhere an account change resets a Failure to Idle. Doing so during Loading would let a
    // second creation start beside the running one.
    fixture.signIn();
    settleEvents();
    EXPECT_EQ(model->state(), State::Loading);
    fixture.links->release();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::Success; }));

    // Another service's domain keeps the confirmation.
    fixture.signOut();
    settleEvents();
    EXPECT_EQ(model->state(), State::Success);
    // The link service's domain while signed out asks for an account, so
    // that Create does not call it without one.
    choose(*model, serviceDomain());
    EXPECT_EQ(model->state(), State::LoginRequired);
}

TEST_F(CreateLinkModelTest, ASignUpIsAskedForInsteadOfACreation) {
    auto model = makeModel();
    ASSERT_EQ(model->state(), State::LoginRequired);
    QSignalSpy signUps(model.get(), &CreateLinkModel::signUpRequested);
    syncWait(model->submit());
    EXPECT_EQ(signUps.count(), 1);
    EXPECT_TRUE(fixture.links->requests.isEmpty());
    // The comparison covers the whole list, so it also shows that no create_link event was
    // recorded.
    EXPECT_EQ(fixture.analytics->described, QStringList{"sign_up_from_create_link_modal"});

    // The panel opens again after the sign-up: the typed address stays,
    // once; the opening after takes the clipboard's again.
    model->setDestinationURL("https://example.com/typed");
    syncWait(model->submit());
    // Set before both openings, so the two see the same clipboard. What differs is that the
    // sign-up request protects the typed address for one opening and is then used up.
    fixture.clipboard.setText(validURL);
    model->onAppearDesktop();
    EXPECT_EQ(model->destinationURL(), "https://example.com/typed");
    model->onAppearDesktop();
    EXPECT_EQ(model->destinationURL(), validURL);
}

TEST_F(CreateLinkModelTest, AnInvalidDestinationCreatesNothing) {
    auto model = makeModel();
    choose(*model, plainDomain());
    model->setDestinationURL("nonsense");
    // submit checks the destination itself and does not rely on the button being disabled. The
    // refusal is silent: the state stays Idle and does not become Failure.
    syncWait(model->submit());
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_TRUE(fixture.links->requests.isEmpty());
    // The event goes out before the check.
    EXPECT_EQ(fixture.analytics->described.size(), 1);
}

TEST_F(CreateLinkModelTest, OpeningThePopUpTakesTheClipboardsAddress) {
    auto model = makeModel();
    choose(*model, plainDomain());
    model->setDestinationURL("typed");
    fixture.clipboard.setText(validURL);
    model->onAppearDesktop();
    EXPECT_EQ(model->destinationURL(), validURL);
    EXPECT_EQ(fixture.analytics->described, QStringList{"open_menubar_popup"});

    // Text that is no address empties the field; the address taken at the opening before is not
    // kept.
    fixture.clipboard.setText("no address");
    model->onAppearDesktop();
    EXPECT_EQ(model->destinationURL(), "");

    // The short link just created is no address to shorten.
    fixture.clipboard.setText(validURL);
    model->onAppearDesktop();
    // The success puts the short link on the clipboard in place of validURL. It is a proper
    // address too, so without being recognised it would be offered for shortening at the next
    // opening.
    syncWait(model->submit());
    model->onAppearDesktop();
    EXPECT_EQ(model->destinationURL(), "");
}

TEST_F(CreateLinkModelTest, AModelGoneDuringACreationIsLeftAlone) {
    auto model = makeModel();
    choose(*model, plainDomain());
    fixture.links->gated = true;
    model->setDestinationURL(validURL);
    model->startSubmit();
    // Destroys the model while its creation is held at the gate. Once released, the creation
    // resumes with no model behind it and must not touch its members.
    model.reset();
    fixture.links->release();
    settleEvents();
    // The link exists; nobody is there to copy or announce it.
    EXPECT_EQ(fixture.links->requests.size(), 1);
    EXPECT_EQ(fixture.clipboard.writeCount(), 0);
}

TEST_F(CreateLinkModelTest, WithoutAnyDomainCreateSaysSo) {
    // A fixture of its own, because the one in the class comes with domains.
    LinksFixture empty(QList<Domain>{});
    CreateLinkModel model(empty.container);
    settleEvents();
    EXPECT_FALSE(model.domain());
    // Without a domain there is nothing to need an account for, so the model does not ask for one.
    EXPECT_EQ(model.state(), State::Idle);
    model.setDestinationURL(validURL);
    syncWait(model.submit());
    EXPECT_EQ(model.state(), State::Failure);
    EXPECT_EQ(model.errorDescription(), localized("background-shortener.no-domain"));
    // The failure comes from the model itself: the destination is valid, but nothing is sent
    // without a domain to send it for.
    EXPECT_TRUE(empty.links->requests.isEmpty());
}

TEST_F(CreateLinkModelTest, TheButtonConfirmsASuccessForThreeSecondsOnTheClockAndTheErrorLineWaitsForAChange) {
    // Time moves only through advance, so the three seconds can be tested to the millisecond
    // without waiting.
    FakeClock clock;
    fixture.container.setAppStores({.clock = &clock});
    fixture.signIn();
    auto model = makeModel();
    choose(*model, plainDomain());
    QSignalSpy buttonChanges(model.get(), &CreateLinkModel::buttonStateChanged);

    fail(*model, "background-shortener.no-domain");
    EXPECT_EQ(model->buttonState(), CreateLinkFormRules::Create);
    EXPECT_TRUE(model->errorLine().contains(localized("background-shortener.no-domain"))) << "the failure shows";
    // One more character is enough: the line goes because the text changed.
    model->setDestinationURL(validURL + "x");
    EXPECT_TRUE(model->errorLine().isEmpty()) << "a changed destination clears it";

    // fail left a throwing answer installed, so the normal one is taken from a newly built
    // fixture.
    fixture.links->respond = LinksFixture().links->respond;
    model->setDestinationURL(validURL);
    syncWait(model->submit());
    ASSERT_EQ(model->state(), State::Success);
    EXPECT_EQ(model->buttonState(), CreateLinkFormRules::Success);
    // The limit is tested from both sides: at 2999 ms the confirmation still shows, and the one
    // millisecond more that makes 3000 ends it.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(model->buttonState(), CreateLinkFormRules::Success);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model->buttonState(), CreateLinkFormRules::Create);
    // The timer that has run out is not scheduled again.
    EXPECT_EQ(clock.pendingCount(), 0);

    // A model gone before its confirmation runs out leaves nothing behind.
    model->setDestinationURL(validURL);
    syncWait(model->submit());
    ASSERT_EQ(model->buttonState(), CreateLinkFormRules::Success);
    // Destroying the model has to cancel its pending timer. Advancing past the deadline afterwards
    // would otherwise run a callback on a model that no longer exists.
    model.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(std::chrono::seconds(3));
}

TEST(CreateLinkFormRules, ButtonFollowsTheModel) {
    struct Case {
        State state;
        CreateLinkFormRules::ButtonState button;
        bool loading;
        bool isDefault;
        const char *label;
    };
    // Five model states map to four button states, since Idle and Failure both show Create: after
    // a failure the button simply offers another try. Loading keeps the Create label and is told
    // apart by isLoading.
    const std::vector<Case> cases{
        {State::Idle, CreateLinkFormRules::Create, false, true, "create-link.cta"},
        {State::Loading, CreateLinkFormRules::Loading, true, false, "create-link.cta"},
        {State::Success, CreateLinkFormRules::Success, false, false, "create-link.copied.confirmation"},
        {State::Failure, CreateLinkFormRules::Create, false, true, "create-link.cta"},
        {State::LoginRequired, CreateLinkFormRules::SignUp, false, true, "sign-up.cta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state));
        const auto button = CreateLinkFormRules::buttonStateFor(c.state);
        EXPECT_EQ(button, c.button);
        EXPECT_EQ(CreateLinkFormRules::isLoading(button), c.loading);
        EXPECT_EQ(CreateLinkFormRules::isDefault(button), c.isDefault);
        EXPECT_EQ(CreateLinkFormRules::labelKey(button), c.label);
        // Only the confirmation has an icon.
        EXPECT_EQ(CreateLinkFormRules::iconName(button).isEmpty(), c.state != State::Success);
        // The confirmation runs out into Create, and only from itself.
        EXPECT_EQ(CreateLinkFormRules::afterConfirmation(button),
                  c.state == State::Success ? CreateLinkFormRules::Create : c.button);
    }
}

// keyMove is given which fields the domain shows, where the key was pressed and whether that field
// is empty, and answers with the field to focus, whether to create, and whether the key was used
// up.
TEST(CreateLinkFormRules, ReturnAndTabLeadToTheNextFieldOrCreate) {
    using R = CreateLinkFormRules;
    struct Case {
        bool slug;
        bool tags;
        R::Field from;
        R::Key key;
        bool empty;                      // the field the key came from
        ui::CreateLinkKeyMove expected;  // focus, creates, handled
    };
    // With tags but no slug, Return in the destination skips to Tags. With neither field, Return
    // creates, giving NoField, true, true, while Tab gives NoField, false, false and is left
    // unhandled. Tab does not create in any row.
    const std::vector<Case> cases{
        {true, true, R::DestinationURL, R::Submit, false, {R::Slug, false, true}},
        {true, true, R::DestinationURL, R::Tab, false, {R::Slug, false, true}},
        {true, false, R::DestinationURL, R::Tab, false, {R::Slug, false, true}},
        {false, true, R::DestinationURL, R::Submit, false, {R::Tags, false, true}},
        {false, true, R::DestinationURL, R::Tab, false, {R::Tags, false, true}},
        {false, false, R::DestinationURL, R::Submit, false, {R::NoField, true, true}},
        {false, false, R::DestinationURL, R::Tab, false, {R::NoField, false, false}},
        {true, true, R::Slug, R::Submit, false, {R::Tags, false, true}},
        {true, true, R::Slug, R::Tab, false, {R::Tags, false, true}},
        {true, false, R::Slug, R::Submit, false, {R::NoField, true, true}},
        {true, false, R::Slug, R::Tab, false, {R::NoField, false, false}},
        // An empty destination: Return is left to the form, Tab moves on.
        {true, true, R::DestinationURL, R::Submit, true, {R::NoField, false, false}},
        {false, false, R::DestinationURL, R::Submit, true, {R::NoField, false, false}},
        {true, true, R::DestinationURL, R::Tab, true, {R::Slug, false, true}},
        // A slug left out: the tags still come before the creation.
        {true, true, R::Slug, R::Submit, true, {R::Tags, false, true}},
        {true, true, R::Slug, R::Tab, true, {R::Tags, false, true}},
        {true, false, R::Slug, R::Submit, true, {R::NoField, true, true}},
    };
    for (const Case &c : cases) {
        // The rows have no names, so a failure prints all five inputs to identify its row.
        SCOPED_TRACE(testing::Message() << "slug " << c.slug << " tags " << c.tags << " from " << c.from << " key "
                                        << c.key << " empty " << c.empty);
        const auto move = R::keyMove(c.slug, c.tags, c.from, c.key, c.empty);
        EXPECT_EQ(move.focus, c.expected.focus);
        EXPECT_EQ(move.creates, c.expected.creates);
        EXPECT_EQ(move.handled, c.expected.handled);
    }
}

}  // namespace
}  // namespace tessa::test

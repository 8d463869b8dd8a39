// The custom-domain set-up flow's step machine, the DNS records and the
// redirect model over a scripted custom-domain service: the paths through
// the flow, what enables Continue, one creation at a time, the copy
// confirmations on a fake clock, and the redirect's saves.
#include "support/sync_wait.h"
#include "uikit/domains/domain_setup_fixture.h"

#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/domains/custom_domain_dns_view_model.h"
#include "TessalineUIKit/domains/custom_domain_redirect_view_model.h"
#include "TessalineUIKit/domains/custom_domain_setup_view_model.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test::domains {
namespace {

using ui::CustomDomainDNSViewModel;
using ui::CustomDomainRedirectViewModel;
using ui::LinkOpener;
using ui::CustomDomainSetupViewModel;
using Page = CustomDomainSetupViewModel::Page;
using Usage = CustomDomainSetupViewModel::Usage;

// Casts each page to int so that the result compares equal to path(). The order counts: the oldest
// step comes first, and an empty list stands for the domain step, which path() does not include.
QVariantList pages(std::initializer_list<Page> list) {
    QVariantList out;
    for (Page p : list) out << int(p);
    return out;
}

class DomainSetupModelTest : public ::testing::Test {
protected:
    // The close action logs the service calls made so far, joined by commas. One string therefore
    // shows both that the flow closed and what had been asked by then: "create
    // go.example.com,refresh" means the refresh had started before the close.
    std::unique_ptr<CustomDomainSetupViewModel> make() {
        return std::make_unique<CustomDomainSetupViewModel>(f.container(),
                                                            [this] { closeActions << f.service->calls.join(","); });
    }

    DomainSetupFixture f;
    // What the service had been asked when each close action ran.
    QStringList closeActions;
};

// Each row gets a fresh model, so no usage or text carries over from the row before.
TEST_F(DomainSetupModelTest, ContinueNeedsAHostAndAUsage) {
    struct Row {
        QString domain;
        Usage usage;
        bool enabled;
    };
    const Row rows[] = {
        {"example.com", Usage::None, false},
        {"example.com", Usage::Unused, true},
        {"example.com", Usage::Website, true},
        {"https://Example.com/x", Usage::Unused, true},
        {"example", Usage::Unused, false},
        {"example.com:8080", Usage::Website, false},
        {"a..com", Usage::Unused, false},
        {"exa mple.com", Usage::Website, false},
        {"", Usage::Unused, false},
    };
    for (const Row &row : rows) {
        auto model = make();
        model->setDomain(row.domain);
        // None is not selected but left as the model starts, so that row checks a model on which
        // no option was pressed.
        if (row.usage != Usage::None) model->selectUsage(row.usage);
        EXPECT_EQ(model->canContinueDomain(), row.enabled) << row.domain.toStdString() << " " << int(row.usage);
    }

    // The subdomain step: one or more labels in front of the domain.
    auto model = make();
    // The model stays on the domain step here: canContinueSubdomain() judges the text alone and
    // does not need the subdomain step to be open.
    model->setDomain("example.com");
    model->selectUsage(Usage::Website);
    // "links.eu" passes with two labels, while "go." fails because its last label is empty.
    for (const auto &[subdomain, enabled] : std::initializer_list<std::pair<QString, bool>>{
             {"", false}, {"go", true}, {"go.", false}, {"g o", false}, {"links.eu", true}, {"go(", false}}) {
        model->setSubdomain(subdomain);
        EXPECT_EQ(model->canContinueSubdomain(), enabled) << subdomain.toStdString();
    }
}

// Follows one model through the whole flow. Order matters, since the later checks compare the
// complete list of calls and events gathered since the start.
TEST_F(DomainSetupModelTest, AnUnusedDomainIsCreatedNormalisedAndTheFlowEndsAfterTheRedirect) {
    auto model = make();
    QSignalSpy closed(model.get(), &CustomDomainSetupViewModel::closed);
    model->onAppear();
    model->setDomain("https://Example.COM/landing?x=1");
    model->selectUsage(Usage::Unused);
    EXPECT_TRUE(model->allowsInteractiveDismissal());

    // The gate holds the service's answer until release(), which keeps the model in its loading
    // state long enough to look at it.
    f.service->gated = true;
    model->continueFromDomain();
    EXPECT_EQ(model->domain(), "example.com");
    EXPECT_TRUE(model->isLoading());
    // The progress belongs to the domain step and shows because the creation started there. A
    // creation started from the subdomain step loads with this still false.
    EXPECT_TRUE(model->showsDomainProgress());
    // A second Continue while the domain is created asks nothing more.
    model->continueFromDomain();
    // The direct call has to be refused as well, not just the one that comes through
    // continueFromDomain().
    model->createDomain();
    f.service->release();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(f.service->calls, QStringList{"create example.com"});
    EXPECT_EQ(model->path(), pages({Page::DnsSetup}));
    ASSERT_NE(model->dnsViewModel(), nullptr);
    // The scripted service forms the id from "created-" and the host, so this shows that the DNS
    // model was given the domain the service returned and not the typed text.
    EXPECT_EQ(model->dnsViewModel()->domainID(), "created-example.com");
    // Dismissal was allowed before the creation and is refused now that the domain exists.
    EXPECT_FALSE(model->allowsInteractiveDismissal());
    // The usage is reported when it is pressed and the attempt before the answer. The single
    // attempt also shows that the refused second Continue reported nothing.
    EXPECT_EQ(f.events(), (QStringList{"open_custom_domain_setup", "custom_domain_usage_selected {usage=unused}",
                                       "create_custom_domain_attempt", "create_custom_domain_success"}));

    // The DNS records cannot be left backwards; the redirect can.
    model->goBack();
    EXPECT_EQ(model->path(), pages({Page::DnsSetup}));
    model->continueFromDns();
    EXPECT_EQ(model->path(), pages({Page::DnsSetup, Page::Redirect}));
    CustomDomainRedirectViewModel *redirect = model->redirectViewModel();
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(redirect->domainID(), "created-example.com");
    // Typed but not saved, so the text lives only in the redirect model. Going back and forward
    // must return the same model, checked by pointer, or the text would be lost.
    redirect->setRedirectPage("example.com/welcome");
    model->goBack();
    model->continueFromDns();
    EXPECT_EQ(model->redirectViewModel(), redirect);
    EXPECT_EQ(redirect->redirectPage(), "example.com/welcome");

    // Lifts the gate so that the update sent by finish() is answered without another release().
    f.service->gated = false;
    // The redirect differs from the stored one, which is none, so finish() has to wait for the
    // update before it closes; hence the wait on the signal.
    model->finish();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    // Saved first, then closed, with a refresh of the list started.
    EXPECT_EQ(closeActions,
              QStringList{"create example.com,update created-example.com https://example.com/welcome,refresh"});
}

TEST_F(DomainSetupModelTest, AWebsitesDomainGoesThroughItsSubdomain) {
    auto model = make();
    model->setDomain("Example.com");
    model->selectUsage(Usage::Website);
    model->continueFromDomain();
    EXPECT_EQ(model->path(), pages({Page::Subdomain}));
    // For a website Continue only moves to the next step. Nothing is created until the full host
    // is known.
    EXPECT_TRUE(f.service->calls.isEmpty());
    EXPECT_FALSE(model->showsDomainProgress());
    EXPECT_EQ(model->subdomainSuffix(), ".example.com");
    EXPECT_EQ(model->subdomainMessage(), localizedFormat("settings.custom-domains.subdomain.message", {"example.com"}));

    // The capital is deliberate: "Go" is joined to ".example.com" and lower-cased, giving
    // "go.example.com" in the request.
    model->setSubdomain("Go");
    f.service->gated = true;
    model->createDomain();
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->showsDomainProgress());
    f.service->release();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(f.service->calls, QStringList{"create go.example.com"});
    // The subdomain step stays in the path below the records, whereas an unused domain's path
    // starts with the records.
    EXPECT_EQ(model->path(), pages({Page::Subdomain, Page::DnsSetup}));

    // Done without a redirect closes at once, with nothing to save.
    model->continueFromDns();
    f.service->gated = false;
    model->finish();
    // Checked without waiting: with no redirect to save, finish() runs the close action before it
    // returns.
    EXPECT_EQ(closeActions, QStringList{"create go.example.com,refresh"});
}

// The usage at the time of Continue decides the host. The leftover "go" must not turn the request
// into "go.example.com" once the choice is Unused.
TEST_F(DomainSetupModelTest, ASubdomainTypedBeforeChoosingAnUnusedDomainIsNotUsed) {
    auto model = make();
    model->setDomain("example.com");
    model->selectUsage(Usage::Website);
    model->continueFromDomain();
    model->setSubdomain("go");
    model->goBack();
    EXPECT_EQ(model->path(), QVariantList());
    model->selectUsage(Usage::Unused);
    model->continueFromDomain();
    ASSERT_TRUE(waitUntil([&] { return !model->path().isEmpty(); }));
    EXPECT_EQ(f.service->calls, QStringList{"create example.com"});
    // Each press of an option is reported, also a repeated one.
    model->selectUsage(Usage::Unused);
    // The filter matches part of the event name, which leaves the creation events out of the
    // comparison.
    EXPECT_EQ(f.events().filter("usage_selected"), (QStringList{"custom_domain_usage_selected {usage=website}",
                                                                "custom_domain_usage_selected {usage=unused}",
                                                                "custom_domain_usage_selected {usage=unused}"}));
}

// The scripted exception has to end up as error texts on the model, with the path and the typed
// subdomain unchanged so that the user can correct and retry.
TEST_F(DomainSetupModelTest, AFailedCreationStaysOnTheStepWithItsTexts) {
    auto model = make();
    model->setDomain("example.com");
    model->selectUsage(Usage::Website);
    model->continueFromDomain();
    model->setSubdomain("go");
    f.service->createFailure = std::make_exception_ptr(DomainTakenError());
    model->createDomain();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->path(), pages({Page::Subdomain}));
    EXPECT_EQ(model->subdomain(), "go");
    ASSERT_TRUE(model->errorTexts());
    EXPECT_EQ(model->errorTexts()->errorDescription(), localized("custom-domains.error.domain-taken"));
    // Looks at the last two events only, so the usage report made earlier does not matter here.
    EXPECT_EQ(f.events().mid(f.events().size() - 2),
              (QStringList{"create_custom_domain_attempt", "create_custom_domain_error"}));

    // Corrected, it goes on.
    f.service->createFailure = nullptr;
    model->setSubdomain("links");
    model->createDomain();
    // Waits for the page and not for the end of loading, because a failed creation ends the
    // loading too.
    ASSERT_TRUE(waitUntil([&] { return model->currentPage() == Page::DnsSetup; }));
}

TEST_F(DomainSetupModelTest, CloseRunsTheCloseActionWithoutWaitingForTheRefresh) {
    auto model = make();
    // With the refresh held, a close that waited for it could not have run its action by the next
    // check.
    f.service->gated = true;
    f.service->refreshFailure = std::make_exception_ptr(GenericError());
    model->close();
    EXPECT_EQ(closeActions, QStringList{"refresh"});
    f.service->release();
    // Lets the failed refresh reach the model, if it is going to, before checking that it neither
    // closes the flow a second time nor raises an error.
    settleEvents();
    EXPECT_EQ(closeActions.size(), 1);
    EXPECT_FALSE(model->errorTexts());
}

// Three records, two of one type; the first names a subdomain.
QList<DNSRecord> threeRecords() {
    // Two TXT records mean that a type cannot identify a record, and the missing host in the
    // second one covers the "@" fallback.
    return {dnsRecord("TXT", QStringLiteral("_verify"), "token-1"), dnsRecord("TXT", std::nullopt, "token-2"),
            dnsRecord("CNAME", QStringLiteral("go"), "cname.tessaline.example")};
}

// Keys count from 0 and titles from 1, so the card with key "0" is titled with "1" and "TXT".
// Position keeps the two TXT cards apart.
TEST(DomainDnsModelTest, OneCardPerRecordByPosition) {
    DomainSetupFixture f;
    CustomDomainDNSViewModel model(customDomain("d1", "go.example.com", std::nullopt, threeRecords(), "Go links"),
                                   f.container());
    // A domain with a name of its own shows that name as the title instead of its host.
    EXPECT_EQ(model.title(), "Go links");
    const QVariantList records = model.records();
    ASSERT_EQ(records.size(), 3);
    QStringList keys;
    QStringList titles;
    QList<QStringList> values;
    for (const QVariant &r : records) {
        const QVariantMap card = r.toMap();
        keys << card["key"].toString();
        titles << card["title"].toString();
        QStringList rowValues;
        // Collects the values in the order of the rows, which is also the order that the row
        // number in a copy key counts by.
        for (const QVariant &row : card["rows"].toList()) rowValues << row.toMap()["value"].toString();
        values << rowValues;
    }
    EXPECT_EQ(keys, (QStringList{"0", "1", "2"}));
    EXPECT_EQ(titles, (QStringList{localizedFormat("settings.custom-domains.dns.record-title", {"1", "TXT"}),
                                   localizedFormat("settings.custom-domains.dns.record-title", {"2", "TXT"}),
                                   localizedFormat("settings.custom-domains.dns.record-title", {"3", "CNAME"})}));
    EXPECT_EQ(values, (QList<QStringList>{{"TXT", "_verify", "token-1", "86400"},
                                          {"TXT", "@", "token-2", "86400"},
                                          {"CNAME", "go", "cname.tessaline.example", "86400"}}));
}

// Only the first record decides. In the second row a later record names "go", yet the disclaimer
// still shows because the first has no host. An empty list and no list at all give the disclaimer
// too.
TEST(DomainDnsModelTest, HostDisclaimerUnlessTheFirstRecordNamesASubdomain) {
    DomainSetupFixture f;
    // Formatted with the host, while the models below are named "Shown name": the disclaimer has
    // to use the host and not the title.
    const QString disclaimer = localizedFormat("settings.custom-domains.dns.host-disclaimer", {"example.com"});
    const struct {
        std::optional<QList<DNSRecord>> records;
        QString expected;
    } rows[] = {
        {threeRecords(), ""},
        {QList<DNSRecord>{dnsRecord("A", std::nullopt, "192.0.2.1"), dnsRecord("TXT", "go", "t")}, disclaimer},
        {QList<DNSRecord>{}, disclaimer},
        {std::nullopt, disclaimer},
    };
    for (const auto &row : rows) {
        CustomDomainDNSViewModel model(customDomain("d1", "example.com", std::nullopt, row.records, "Shown name"),
                                       f.container());
        EXPECT_EQ(model.hostDisclaimer(), row.expected);
    }
}

// A key is the record's position, a colon and the row's position, both from 0, so "1:2" is the
// third row of the second record. Time moves only by advance(), which makes the exact limits
// checkable.
TEST(DomainDnsModelTest, CopyPutsTheValueOnTheClipboardAndConfirmsForASecond) {
    DomainSetupFixture f;
    CustomDomainDNSViewModel model(customDomain("d1", "example.com", std::nullopt, threeRecords()), f.container());
    QSignalSpy changes(&model, &CustomDomainDNSViewModel::confirmedCopiesChanged);
    // The second record's name and value.
    model.copy("1:1");
    EXPECT_EQ(f.screens.clipboard.text(), "@");
    model.copy("1:2");
    EXPECT_EQ(f.screens.clipboard.text(), "token-2");
    EXPECT_EQ(model.confirmedCopies(), (QStringList{"1:1", "1:2"}));
    f.clock.advance(std::chrono::milliseconds(500));
    // Pressed again: its first reset still hides it a second after the
    // first press, the second changes nothing.
    model.copy("1:1");
    // The clock now stands at 999 ms after the first presses, so both confirmations still show.
    // One more millisecond makes it 1000 and hides both, although "1:1" was pressed again at 500.
    f.clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(model.confirmedCopies(), (QStringList{"1:1", "1:2"}));
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model.confirmedCopies().isEmpty());
    // Counted after the confirmations are hidden. The next advance goes from 1000 to 2000 ms, past
    // the 1500 ms at which the second press's reset falls due, and must add no signal.
    const qsizetype emitted = changes.count();
    f.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(changes.count(), emitted);
    // A key that names no row copies nothing.
    model.copy("7:0");
    EXPECT_EQ(f.screens.clipboard.text(), "@");
    EXPECT_TRUE(model.confirmedCopies().isEmpty());
}

TEST(DomainDnsModelTest, HelpOpensTheGuideThenReports) {
    DomainSetupFixture f;
    CustomDomainDNSViewModel model(customDomain("d1", "example.com", std::nullopt), f.container());
    model.onAppear();
    model.openHelp();
    EXPECT_EQ(f.opener->opened, QList<QUrl>{WebAddresses::customDomainHelp()});
    EXPECT_EQ(f.events(), (QStringList{"open_custom_domain_dns", "custom_domain_dns_help_tapped"}));
    EXPECT_FALSE(model.helpLink()->unopened());
}

TEST(DomainDnsModelTest, HelpThatNoBrowserOpensOffersItsAddressToCopy) {
    DomainSetupFixture f;
    CustomDomainDNSViewModel model(customDomain("d1", "example.com", std::nullopt), f.container());
    LinkOpener *help = model.helpLink();
    // Makes the scripted opener report that no browser took the address, which is what turns
    // unopened() on.
    f.opener->opens = false;
    model.openHelp();
    EXPECT_TRUE(help->unopened());
    // The shown and the copied address differ in form: the text is fully percent-encoded, the
    // clipboard gets QUrl's default string.
    EXPECT_EQ(help->addressText(), WebAddresses::customDomainHelp().toString(QUrl::FullyEncoded));
    help->copyAddress();
    EXPECT_EQ(f.screens.clipboard.text(), WebAddresses::customDomainHelp().toString());
    help->dismiss();
    EXPECT_FALSE(help->unopened());
    // A browser found later: nothing to tell.
    model.openHelp();
    EXPECT_TRUE(help->unopened());
    f.opener->opens = true;
    model.openHelp();
    EXPECT_FALSE(help->unopened());
    // The opener logs attempts, not successes: two failed and one worked.
    EXPECT_EQ(f.opener->opened.size(), 3);
}

class DomainRedirectModelTest : public ::testing::Test {
protected:
    // The domain is published before the model is built, so the service's list and the model start
    // from the same state. A test that calls this again replaces the list.
    std::unique_ptr<CustomDomainRedirectViewModel> make(std::optional<QString> stored,
                                                        std::optional<QList<DNSRecord>> records = QList<DNSRecord>{}) {
        const Domain domain = customDomain("d1", "example.com", stored, records);
        f.service->publish({domain});
        return std::make_unique<CustomDomainRedirectViewModel>(domain, f.container());
    }

    DomainSetupFixture f;
    int completions = 0;
    // Belongs to the fixture and not to a model, so it can still be called after the model is
    // destroyed.
    std::function<void()> complete = [this] { ++completions; };
};

TEST_F(DomainRedirectModelTest, AnUnchangedAddressCompletesAtOnceWithoutARequest) {
    const struct {
        std::optional<QString> stored;
        std::optional<QList<DNSRecord>> records;
        QString typed;
    } rows[] = {
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, QList<DNSRecord>{}, "  "},
        {"https://example.org/home", QList<DNSRecord>{}, "https://example.org/home"},
        {"https://example.org/home", QList<DNSRecord>{}, " HTTPS://Example.org/home "},
        {"https://example.org/home", QList<DNSRecord>{}, "example.org/home"},
        // Set elsewhere, refused by the rules here: kept as it is, no error.
        {"https://localhost/x", QList<DNSRecord>{}, "https://localhost/x"},
        {"ftp://files.example.org/", QList<DNSRecord>{}, "ftp://files.example.org/"},
    };
    for (const auto &row : rows) {
        auto model = make(row.stored, row.records);
        QSignalSpy loading(model.get(), &CustomDomainRedirectViewModel::isLoadingChanged);
        model->setShowEditSheet(true);
        model->setRedirectPage(row.typed);
        EXPECT_TRUE(model->isRedirectValid()) << row.typed.toStdString();
        // The counter runs on over the rows, so each row is measured against its own starting
        // value.
        const int before = completions;
        model->saveRedirect(complete);
        EXPECT_EQ(completions, before + 1) << row.typed.toStdString();
        EXPECT_FALSE(model->showEditSheet());
        EXPECT_EQ(model->redirectPage(), row.stored.value_or(QString()));
        EXPECT_EQ(loading.count(), 0);
        EXPECT_FALSE(model->errorTexts().has_value()) << row.typed.toStdString();
    }
    // Gives a request that was merely queued the chance to show up before the calls are checked.
    settleEvents();
    EXPECT_TRUE(f.service->calls.isEmpty());
}

TEST_F(DomainRedirectModelTest, AChangedAddressIsSentNormalisedAndWhatTheServiceStoredIsShown) {
    auto model = make("https://example.org/old");
    f.service->gated = true;
    model->setShowEditSheet(true);
    model->setRedirectPage("Example.org/New ");
    model->saveRedirect(complete);
    EXPECT_TRUE(model->isLoading());
    // One save at a time.
    model->saveRedirect(complete);
    f.service->release();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(f.service->calls, QStringList{"update d1 https://example.org/New"});
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(model->redirectPage(), "https://example.org/New");
    EXPECT_FALSE(model->showEditSheet());
    // The model's own domain now carries the new redirect, so the following save is compared with
    // this address and not with the old one.
    EXPECT_EQ(ui::currentRedirect(*model->domain()), "https://example.org/New");

    // An empty address removes the redirect.
    f.service->gated = false;
    model->setRedirectPage("");
    model->saveRedirect(complete);
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    // The log entry ends after the space because the address sent is empty.
    EXPECT_EQ(f.service->calls.last(), "update d1 ");
    EXPECT_EQ(model->redirectPage(), "");
}

TEST_F(DomainRedirectModelTest, AFailedSaveKeepsTheTextAndDoesNotComplete) {
    auto model = make(std::nullopt);
    model->setShowEditSheet(true);
    f.service->updateFailure = std::make_exception_ptr(DomainNotFoundError());
    model->setRedirectPage("https://example.org/x");
    model->saveRedirect(complete);
    // Waits for the error itself; only after that do the unchanged count and the open sheet show
    // that the failure completed nothing.
    ASSERT_TRUE(waitUntil([&] { return model->errorTexts().has_value(); }));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(model->redirectPage(), "https://example.org/x");
    EXPECT_TRUE(model->showEditSheet());
    EXPECT_EQ(model->errorTexts()->errorDescription(), localized("custom-domains.error.not-found"));

    f.service->updateFailure = nullptr;
    // The text was not touched in between. It still differs from the stored redirect, so the retry
    // sends a request again.
    model->saveRedirect(complete);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
}

TEST_F(DomainRedirectModelTest, AnAddressThatIsNoWebAddressIsRefusedBeforeARequest) {
    auto model = make(std::nullopt);
    for (const QString typed : {"javascript:alert(1)", "ftp://example.org", "mailto:me@example.org"}) {
        // Clears the previous address's error, since otherwise the check below would pass on a
        // leftover.
        model->setError({});
        model->setRedirectPage(typed);
        EXPECT_FALSE(model->isRedirectValid());
        model->saveRedirect(complete);
        EXPECT_TRUE(model->errorTexts().has_value()) << typed.toStdString();
    }
    // Only the stored text itself escapes the rules, not an edit of it.
    auto elsewhere = make("https://localhost/x");
    // One letter away from the stored address, which would itself be accepted. As an edit it has
    // to meet the rules, and "localhost" does not.
    elsewhere->setRedirectPage("https://localhost/y");
    EXPECT_FALSE(elsewhere->isRedirectValid());
    elsewhere->saveRedirect(complete);
    EXPECT_TRUE(elsewhere->errorTexts().has_value());
    settleEvents();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(f.service->calls.isEmpty());
}

// The model listens to the service's list for its own domain. A list update replaces the domain
// but not the text, or it would wipe out what the user is typing.
TEST_F(DomainRedirectModelTest, TheDomainFollowsTheListButTheTypedTextStays) {
    auto model = make("https://example.org/a");
    QSignalSpy domainChanges(model.get(), &CustomDomainRedirectViewModel::domainChanged);
    model->setRedirectPage("typing");
    // Built from the model's current domain, so the id stays the same and the model recognises it
    // in the list.
    const Domain changed = withRedirect(*model->domain(), "https://example.org/b");
    f.service->publish({changed, customDomain("d2", "other.example", std::nullopt)});
    settleEvents();
    EXPECT_EQ(*model->domain(), changed);
    EXPECT_EQ(model->redirectPage(), "typing");
    // One signal for one changed domain; the unrelated "d2" in the same list adds none.
    EXPECT_EQ(domainChanges.count(), 1);

    // Deleted from the list: the model keeps its domain.
    f.service->publish({customDomain("d2", "other.example", std::nullopt)});
    settleEvents();
    EXPECT_EQ(*model->domain(), changed);
}

TEST_F(DomainRedirectModelTest, ASaveWhoseModelIsGoneStillCompletes) {
    auto model = make(std::nullopt);
    f.service->gated = true;
    model->setRedirectPage("https://example.org/x");
    model->saveRedirect(complete);
    // Destroys the model while the service still holds its update. The answer must not touch the
    // model, yet whoever waits for the completion still has to hear of it.
    model.reset();
    f.service->release();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
}

// Starts without a domain and takes it from the service's list by id, so the list has to be
// published before the id is set.
TEST_F(DomainRedirectModelTest, QmlOwnersNameTheDomainById) {
    f.service->publish({customDomain("d1", "example.com", "https://example.org/a"),
                        customDomain("d2", "other.example", "https://example.org/b", QList<DNSRecord>{}, "Other")});
    CustomDomainRedirectViewModel model(std::nullopt, f.container());
    QSignalSpy saved(&model, &CustomDomainRedirectViewModel::saved);
    model.setDomainID("d2");
    EXPECT_EQ(model.domainTitle(), "Other");
    EXPECT_EQ(model.redirectPage(), "https://example.org/b");
    model.save();
    // The text is still the stored address, so save() emits saved at once without a request.
    EXPECT_EQ(saved.count(), 1);
    // An id that is not in the list clears the domain. With no domain, save() emits nothing and
    // the count stays at 1.
    model.setDomainID("gone");
    EXPECT_FALSE(model.domain().has_value());
    model.save();
    EXPECT_EQ(saved.count(), 1);
}

}  // namespace
}  // namespace tessa::test::domains

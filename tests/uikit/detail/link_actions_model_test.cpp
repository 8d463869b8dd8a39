// The link actions: copying records and copies only with a link, deletion
// runs only where the link's service can delete it, says `deleted` only after
// the repository did delete, and shows every failure; the open title names
// the default browser once its look-up answers.
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"
#include "uikit/detail/detail_actions_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/detail/link_actions_model.h"
#include "platform/url_opener/memory_default_browser.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::AnyLocalizedError;
using ui::LinkActionsModel;

// A row gives the model its input (`link`, `failure`) and lists what must be seen afterwards.
// `repositoryCalled` and `deleted` are kept apart because a failing deletion does reach the
// repository but must not emit the signal: the ourError row expects true and false.
struct DeletionCase {
    const char *name;
    std::optional<ShortLink> link;
    std::exception_ptr failure;
    // Decides the expected analytics as well: `delete_link` is recorded whenever the repository is
    // reached, even if the deletion then fails.
    bool repositoryCalled;
    bool deleted;
    // The alert's text; empty for none.
    QString error;
};

class DeletionTest : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(DeletionTest, DeletesOnlyWhereTheServiceCanAndReportsTheOutcome) {
    const DeletionCase &c = GetParam();
    DetailActionsFixture f;
    f.links->deletionError = c.failure;
    LinkActionsModel model(f.container);
    model.setLink(c.link);
    // Connected before the deletion starts, since a spy counts only the emissions that come after
    // it was made.
    QSignalSpy deleted(&model, &LinkActionsModel::deleted);

    // Waits for the deletion to finish, so the checks below read its outcome and not a state in
    // between.
    syncWait(model.deleteLink());

    EXPECT_EQ(f.links->deletions.size(), c.repositoryCalled ? 1 : 0);
    EXPECT_EQ(deleted.size(), c.deleted ? 1 : 0);
    EXPECT_EQ(f.analytics->described, c.repositoryCalled ? QStringList{"delete_link"} : QStringList{});
    EXPECT_FALSE(model.isDeletingLink());
    // The error is an invalid QVariant while there is nothing to show. That case is mapped to a
    // null QString, which equals the empty `error` of the rows without an alert.
    const QVariant error = model.error();
    EXPECT_EQ(error.isValid() ? error.value<AnyLocalizedError>().errorDescription() : QString(), c.error);
}

// The lambda at the end turns each row's name into the test's suffix, so a new row needs a unique
// name made of letters and digits only, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeletionTest,
    ::testing::Values(
        DeletionCase{"success", linkOn(deletingDomain()), nullptr, true, true, {}},
        DeletionCase{"ourError", linkOn(deletingDomain()),
                     std::make_exception_ptr(LocalizedErrorWithKey(QStringLiteral("button.delete"), std::nullopt)),
                     true, false, localized(QStringLiteral("button.delete"))},
        // A failure that is not ours is still a failure, shown as the generic one.
        DeletionCase{"foreignError", linkOn(deletingDomain()), std::make_exception_ptr(std::runtime_error("boom")),
                     true, false, ui::AnyLocalizedError::from(GenericError()).errorDescription()},
        // The service cannot delete: nothing happens at all.
        DeletionCase{"cannotDelete", linkOn(tagsDomain()), nullptr, false, false, {}},
        DeletionCase{"noLink", std::nullopt, nullptr, false, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// One model goes through all three states, so the last check also proves that the answer follows
// every setLink() and is not kept from the first one.
TEST(LinkActionsModel, OffersDeletionOnlyForALinkWhoseDomainDeletes) {
    DetailActionsFixture f;
    LinkActionsModel model(f.container);
    EXPECT_FALSE(model.canDeleteLink());
    model.setLink(linkOn(plainDomain()));
    EXPECT_FALSE(model.canDeleteLink());
    model.setLink(linkOn(deletingDomain()));
    EXPECT_TRUE(model.canDeleteLink());
}

TEST(LinkActionsModel, IsDeletingUntilAfterItSaidDeletedAndRunsOneDeletionAtATime) {
    DetailActionsFixture f;
    // While gated, a deletion stays open until release(), which gives the test time to look at the
    // model and press again while the first deletion runs.
    f.links->gated = true;
    LinkActionsModel model(f.container);
    const ShortLink link = linkOn(deletingDomain());
    model.setLink(link);
    // Holds what isDeletingLink() answered during each `deleted` signal. The expected single true
    // proves two things: the flag falls only after the signal, and the signal came once.
    std::vector<bool> deletingWhenDeleted;
    QObject::connect(&model, &LinkActionsModel::deleted, [&](const ShortLink &gone) {
        EXPECT_EQ(gone, link);
        deletingWhenDeleted.push_back(model.isDeletingLink());
    });

    model.startDeleteLink();
    EXPECT_TRUE(model.isDeletingLink());
    model.startDeleteLink();  // a second press while the first runs
    f.links->release();
    // The flag is polled rather than read once, because the end of the deletion may need turns of
    // the event loop after release().
    EXPECT_TRUE(waitUntil([&] { return !model.isDeletingLink(); }));
    EXPECT_EQ(f.links->deletions.size(), 1);
    EXPECT_EQ(deletingWhenDeleted, std::vector<bool>{true});
}

// The running state belongs to a link, not to the model as a whole: switching links changes the
// answer of isDeletingLink() and allows a second deletion, while the link already being deleted
// still refuses another.
TEST(LinkActionsModel, RunsOneDeletionPerLinkAndOthersBesideIt) {
    DetailActionsFixture f;
    f.links->gated = true;
    LinkActionsModel model(f.container);
    const ShortLink first = linkOn(deletingDomain());
    // Shares destination, domain and date with `first`, so both can be deleted by the same service
    // and the model has to tell them apart as links.
    const ShortLink other(QStringLiteral("other"), QUrl(QStringLiteral("https://del.example/other")),
                          first.destinationURL(), first.domain(), QStringLiteral("other"), first.date(), {},
                          std::nullopt, std::nullopt);
    model.setLink(first);
    model.startDeleteLink();

    model.setLink(other);
    // The deletion of `first` is still held open here, yet the flag speaks of the link now set.
    EXPECT_FALSE(model.isDeletingLink());
    model.startDeleteLink();
    model.setLink(first);
    EXPECT_TRUE(model.isDeletingLink());
    model.startDeleteLink();  // its deletion runs already
    // Three starts leave two entries, in the order they were made.
    EXPECT_EQ(f.links->deletions, (QList<ShortLink>{first, other}));

    f.links->release();
    EXPECT_TRUE(waitUntil([&] { return !model.isDeletingLink(); }));
    // Counted again after the release, because a refused press that had only been queued would
    // show up now as a third entry.
    EXPECT_EQ(f.links->deletions.size(), 2);
}

TEST(LinkActionsModel, ANewDeletionClearsTheLastFailure) {
    DetailActionsFixture f;
    f.links->deletionError = std::make_exception_ptr(GenericError());
    LinkActionsModel model(f.container);
    model.setLink(linkOn(deletingDomain()));
    syncWait(model.deleteLink());
    // Asserted, since without a first failure the final check would hold without proving that
    // anything was cleared.
    ASSERT_TRUE(model.error().isValid());
    f.links->deletionError = nullptr;
    syncWait(model.deleteLink());
    EXPECT_FALSE(model.error().isValid());
}

TEST(LinkActionsModel, CopiesTheShortAddressOnlyWithALink) {
    DetailActionsFixture f;
    LinkActionsModel model(f.container);
    // Without a link the copy answers false and records no event either, so a caller can use the
    // result to decide whether to confirm the copy.
    EXPECT_FALSE(model.copyLink());
    EXPECT_TRUE(f.analytics->described.isEmpty());

    model.setLink(linkOn(deletingDomain()));
    EXPECT_TRUE(model.copyLink());
    EXPECT_EQ(f.clipboard.text().value_or(QString()), QStringLiteral("https://del.example/abc"));
    EXPECT_EQ(f.analytics->described, QStringList{"copy_short_link {screen=link_details}"});
}

// The destination (or the new e-mail) that nothing opens is said: no
// browser took it, or it is no web address and was handed to nothing.
TEST(LinkActionsModel, OpeningThatOpensNothingSaysSo) {
    // `handedOver` tells whether the platform opener got an address at all, `unopened` whether the
    // model reports that nothing opened, and `refused` whether that was because of the address
    // itself. With no browser the three are true, true, false; for a file address they are false,
    // true, true.
    const struct {
        const char *what;
        QString destination;
        // The recording opener's answer, used for browser and mail program alike. The refused rows
        // set it to true, so their failure cannot come from the opener.
        bool browserOpens;
        bool share;
        bool handedOver;
        bool unopened;
        bool refused;
    } cases[] = {
        {"opened", "https://example.com/page", true, false, true, false, false},
        {"no browser", "https://example.com/page", false, false, true, true, false},
        {"no mail program", "https://example.com/page", false, true, true, true, false},
        {"a stored file destination", "file:///etc/passwd", true, false, false, true, true},
        {"a stored script", "javascript:alert(1)", true, false, false, true, true},
        {"a stored e-mail", "mailto:someone@example.org?attach=/etc/passwd", true, false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DetailActionsFixture f;
        LinkActionsModel model(f.container);
        model.setLink(linkOn(deletingDomain(), c.destination));
        auto opener = std::make_shared<RecordingUrlOpener>();
        opener->opens = c.browserOpens;
        URLOpener::setPlatformOpener(opener);
        if (c.share)
            model.shareLink();
        else
            model.openLink();
        // The platform opener is set through a static call and outlives the model, so it is taken
        // out before the next case or another test can open through it.
        URLOpener::setPlatformOpener(nullptr);
        // Only the share is a new e-mail.
        EXPECT_EQ((c.share ? opener->composed : opener->opened).size(), c.handedOver ? 1 : 0);
        // The other channel must stay empty, so a share cannot pass while also opening the
        // destination, nor an opening while also composing an e-mail.
        EXPECT_EQ((c.share ? opener->opened : opener->composed).size(), 0);
        EXPECT_EQ(model.opener()->unopened(), c.unopened);
        EXPECT_EQ(model.opener()->refused(), c.refused);
    }
}

TEST(LinkActionsModel, TheOpenTitleNamesTheDefaultBrowserOnceKnown) {
    DetailActionsFixture f;
    const QString generic =
        localizedFormat("link-open-in-browser.label", {localized("link-open-in-browser.browser-fallback")});
    {
        // This model is gone before a default browser is installed, so its title cannot profit
        // from the look-up tested below.
        LinkActionsModel model(f.container);
        EXPECT_EQ(model.openInBrowserTitle(), generic) << "no browser installed";
    }
    auto browser = std::make_shared<platform::MemoryDefaultBrowser>();
    URLOpener::setDefaultBrowser(browser);
    // Declared before the model, so it runs after the model is destroyed, and also when the test
    // is left early.
    const auto uninstall = qScopeGuard([] { URLOpener::setDefaultBrowser(nullptr); });
    LinkActionsModel model(f.container);
    QSignalSpy changed(&model, &LinkActionsModel::openInBrowserTitleChanged);
    // The look-up is lazy: making the model asks nothing, and the first read of the title asks
    // once and returns the generic text meanwhile.
    EXPECT_EQ(browser->asked, 0) << "asked before a title was";
    EXPECT_EQ(model.openInBrowserTitle(), generic);
    EXPECT_EQ(browser->asked, 1);

    browser->answer(QStringLiteral("Firefox"));
    // The title was already read as generic, so a view bound to it learns of the browser's name
    // only through this signal.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.openInBrowserTitle(), localizedFormat("link-open-in-browser.label", {"Firefox"}));
}

TEST(LinkActionsModel, TakesALinkFromQmlAndNothingElse) {
    DetailActionsFixture f;
    LinkActionsModel model(f.container);
    const ShortLink link = linkOn(deletingDomain());
    model.setLinkValue(QVariant::fromValue(link));
    EXPECT_EQ(model.link(), link);
    EXPECT_EQ(model.shortURL(), link.shortURLText());
    // The text equals the link's own short address and still does not count as a link. The model
    // also drops the link it had instead of keeping it.
    model.setLinkValue(QVariant(QStringLiteral("https://del.example/abc")));
    EXPECT_FALSE(model.isLoaded());
}

}  // namespace
}  // namespace tessa::test

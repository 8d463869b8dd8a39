// The custom-domain list, its rows and the deletion model over a fake
// custom-domain service: what the pane shows follows the service, a failed
// refresh or deletion is kept for an alert and leaves the list as it was,
// and a row's deletion model takes its subscription with it.
#include "support/sync_wait.h"
#include "uikit/domains/domains_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/domains/custom_domain_detail_view_model.h"
#include "TessalineUIKit/domains/custom_domain_list_view_model.h"
#include "TessalineUIKit/domains/custom_domain_status.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>

#include <stdexcept>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::CustomDomainDetailViewModel;
using ui::CustomDomainListViewModel;
using ui::CustomDomainRows;
using ui::CustomDomainStatus;
using Status = CustomDomainMetadata::Status;

// The shown description, "" without an error.
std::string errorText(const ui::ErrorAlertModel &model) {
    return model.errorTexts() ? model.errorTexts()->errorDescription().toStdString() : std::string();
}

std::string text(const char *key) { return localized(QString::fromLatin1(key)).toStdString(); }

QStringList ids(const QList<Domain> &domains) {
    QStringList out;
    for (const Domain &d : domains) out << d.id();
    return out;
}

TEST(CustomDomainStatus, EachStatusHasItsTextAndColour) {
    struct Case {
        Status status;
        const char *key;
        const char *color;
    };
    // Pending is the user's to act on: the error colour, not the destructive one.
    for (const Case &c : {Case{Status::active, "custom-domains.status.active", "foreground-success"},
                          Case{Status::pending, "custom-domains.status.pending", "foreground-error"},
                          Case{Status::blocked, "custom-domains.status.blocked", "foreground-destructive"}}) {
        const CustomDomainStatus::Status shown = CustomDomainStatus::of(c.status);
        EXPECT_EQ(CustomDomainStatus::textKey(shown), c.key);
        EXPECT_EQ(CustomDomainStatus::colorName(shown), c.color);
    }
    EXPECT_EQ(CustomDomainStatus::of(customDomain("d", "go.example", std::nullopt)), CustomDomainStatus::Pending);
}

// --- Deletion ---

struct DeletionOutcome {
    const char *name;
    std::exception_ptr failure;
    const char *shownError;  // a string key; "" for none
};

class CustomDomainDeletionTest : public testing::TestWithParam<DeletionOutcome> {};

TEST_P(CustomDomainDeletionTest, AnnouncesSuccessWhileStillDeletingAndKeepsAFailureWithTheDomain) {
    DomainsFixture f({customDomain("d1", "go.example")});
    CustomDomainDetailViewModel model(f.container);
    QList<bool> deletingWhenAnnounced;
    QObject::connect(&model, &CustomDomainDetailViewModel::deleted,
                     [&] { deletingWhenAnnounced << model.isDeletingDomain(); });
    f.service->gated = true;
    f.service->deleteFailure = GetParam().failure;

    model.deleteDomain(f.service->customDomains().first());
    // The event goes whatever the outcome, before the deletion ends.
    EXPECT_EQ(f.analytics->events, QStringList{"delete_custom_domain"});
    EXPECT_TRUE(model.isDeletingDomain());
    f.release();

    EXPECT_EQ(f.service->calls, QStringList{"delete d1"});
    EXPECT_FALSE(model.isDeletingDomain());
    EXPECT_EQ(errorText(model), *GetParam().shownError ? text(GetParam().shownError) : "");
    if (GetParam().failure) {
        EXPECT_TRUE(deletingWhenAnnounced.isEmpty());
        EXPECT_EQ(ids(f.service->customDomains()), QStringList{"d1"});
    } else {
        EXPECT_EQ(deletingWhenAnnounced, QList<bool>{true});
        EXPECT_TRUE(f.service->customDomains().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CustomDomainDeletionTest,
    testing::Values(DeletionOutcome{"Success", nullptr, ""},
                    DeletionOutcome{
                        "Refused",
                        std::make_exception_ptr(LocalizedErrorWithKey("custom-domains.error.not-found", std::nullopt)),
                        "custom-domains.error.not-found"},
                    // No text of its own: the generic one rather than silence.
                    DeletionOutcome{"Foreign", std::make_exception_ptr(std::runtime_error("socket")), "generic-error"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CustomDomainDetailViewModel, AnEarlierFailureStaysThroughALaterSuccess) {
    DomainsFixture f({customDomain("d1", "go.example"), customDomain("d2", "to.example")});
    CustomDomainDetailViewModel model(f.container);
    f.service->deleteFailure = std::make_exception_ptr(LocalizedErrorWithKey("custom-domains.error.not-found", {}));
    syncWait(model.deleteDomainTask(f.service->customDomains().first()));
    f.service->deleteFailure = nullptr;
    syncWait(model.deleteDomainTask(f.service->customDomains().last()));
    EXPECT_EQ(errorText(model), text("custom-domains.error.not-found"));
    EXPECT_EQ(ids(f.service->customDomains()), QStringList{"d1"});
}

// --- The list ---

TEST(CustomDomainListViewModel, AddingOpensSignUpSignedOutAndTheSetUpSignedIn) {
    for (const bool signedIn : {false, true}) {
        DomainsFixture f;
        if (signedIn) f.signIn();
        CustomDomainListViewModel model(f.container);
        model.startDomainSetup();
        EXPECT_EQ(model.showSignUpSheet(), !signedIn) << signedIn;
        EXPECT_EQ(model.showCreateDomainSheet(), signedIn) << signedIn;
    }
}

TEST(CustomDomainListViewModel, EachSetUpGetsAFreshFlowWhoseCloseShutsTheSheetAndRefreshes) {
    DomainsFixture f;
    f.signIn();
    auto model = std::make_unique<CustomDomainListViewModel>(f.container);
    model->startDomainSetup();
    QPointer<ui::CustomDomainSetupViewModel> first = model->setupViewModel();
    ASSERT_TRUE(first);
    first->close();
    EXPECT_FALSE(model->showCreateDomainSheet());
    settleDomainEvents();
    // The flow's own background refresh, and the list's.
    EXPECT_EQ(f.service->calls, QStringList({"refresh", "refresh"}));

    model->startDomainSetup();
    EXPECT_NE(model->setupViewModel(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the last flow goes once a new one is open";

    // A flow that outlives the list: closing it reaches nothing of the list.
    std::unique_ptr<ui::CustomDomainSetupViewModel> orphan(model->createDomainSetupViewModel());
    model.reset();
    f.service->calls.clear();
    orphan->close();
    settleDomainEvents();
    EXPECT_EQ(f.service->calls, QStringList{"refresh"});
}

TEST(CustomDomainListViewModel, StartsWithTheCurrentListAndFollowsLaterOnesReadFromTheService) {
    DomainsFixture f({sharedDomain(), customDomain("d1", "go.example")});
    CustomDomainListViewModel model(f.container);
    QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&model, &CustomDomainListViewModel::domainsChanged);
    EXPECT_EQ(ids(model.domains()), QStringList{"d1"});
    settleDomainEvents();
    // The current value the subscription starts with is not a change.
    EXPECT_EQ(changes.count(), 0);

    f.service->publish({sharedDomain(), customDomain("d1", "go.example"), customDomain("d2", "to.example")});
    // On a later turn, never inside the service's change.
    EXPECT_EQ(model.domains().size(), 1);
    settleDomainEvents();
    // The custom domains, not the whole published list.
    EXPECT_EQ(ids(model.domains()), QStringList({"d1", "d2"}));
    EXPECT_EQ(model.rows()->rowCount(), 2);
    EXPECT_EQ(changes.count(), 1);
}

TEST(CustomDomainListViewModel, RowsShowNameStatusErrorsAndTheDeletionTitle) {
    DomainsFixture f({customDomain("d1", "go.example", Status::active, {}, QStringLiteral("Go links")),
                      customDomain("d2", "to.example"),
                      customDomain("d3", "x.example", Status::blocked, {"No A record", "CNAME conflict"})});
    CustomDomainListViewModel model(f.container);
    const CustomDomainRows &rows = *model.rows();
    const auto at = [&](int row, CustomDomainRows::Role role) { return rows.data(rows.index(row), role); };
    EXPECT_EQ(at(0, CustomDomainRows::NameRole).toString(), "Go links");
    EXPECT_EQ(at(0, CustomDomainRows::StatusRole).toInt(), CustomDomainStatus::Active);
    EXPECT_EQ(at(0, CustomDomainRows::DeleteTitleRole).toString(), "Delete Go links?");
    EXPECT_EQ(at(1, CustomDomainRows::NameRole).toString(), "to.example");
    EXPECT_EQ(at(1, CustomDomainRows::StatusRole).toInt(), CustomDomainStatus::Pending);
    EXPECT_TRUE(at(1, CustomDomainRows::VerificationErrorsRole).toStringList().isEmpty());
    EXPECT_EQ(at(2, CustomDomainRows::VerificationErrorsRole).toStringList(),
              QStringList({"No A record", "CNAME conflict"}));
    EXPECT_EQ(ui::domainFromVariant(at(2, CustomDomainRows::DomainRole)).value().id(), "d3");
}

TEST(CustomDomainListViewModel, ADomainThatStaysKeepsItsRow) {
    DomainsFixture f({customDomain("d1", "go.example"), customDomain("d2", "to.example")});
    CustomDomainListViewModel model(f.container);
    QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(model.rows(), &QAbstractItemModel::rowsRemoved);
    f.service->publish({customDomain("d0", "new.example"), customDomain("d2", "to.example", Status::active)});
    settleDomainEvents();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals.first().at(1).toInt(), 0);  // only go.example went
    EXPECT_EQ(model.rows()->data(model.rows()->index(1), CustomDomainRows::StatusRole).toInt(),
              CustomDomainStatus::Active);
}

TEST(CustomDomainListViewModel, AFailedRefreshKeepsTheDomainsAndEndsNotRefreshing) {
    DomainsFixture f({customDomain("d1", "go.example")});
    CustomDomainListViewModel model(f.container);
    f.service->gated = true;
    f.service->refreshFailure =
        std::make_exception_ptr(LocalizedErrorWithKey("custom-domains.error.not-found", std::nullopt));
    model.refreshDomainsInPlace();
    EXPECT_TRUE(model.isRefreshing());
    f.release();
    EXPECT_EQ(f.service->calls, QStringList{"refresh"});
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(errorText(model), text("custom-domains.error.not-found"));
    EXPECT_EQ(ids(model.domains()), QStringList{"d1"});

    // A later success leaves the failure for the alert to clear.
    f.service->gated = false;
    f.service->refreshFailure = nullptr;
    syncWait(model.refreshDomains());
    EXPECT_EQ(errorText(model), text("custom-domains.error.not-found"));
}

TEST(CustomDomainListViewModel, ARowsDeletionModelTakesItsSubscriptionWithIt) {
    DomainsFixture f({customDomain("d1", "go.example"), customDomain("d2", "to.example")});
    CustomDomainListViewModel model(f.container);
    auto row = std::make_unique<QObject>();
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    CustomDomainDetailViewModel *detail = model.createDetailModel(row.get(), [captured] { ++*captured; });
    captured.reset();
    EXPECT_EQ(detail->parent(), row.get());

    syncWait(detail->deleteDomainTask(f.service->customDomains().first()));
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*watch.lock(), 1);

    // The row goes: nothing of its subscription stays with the list.
    row.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tessa::test

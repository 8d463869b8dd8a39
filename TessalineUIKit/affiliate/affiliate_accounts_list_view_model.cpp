#include "TessalineUIKit/affiliate/affiliate_accounts_list_view_model.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/affiliate/affiliate_account_configuration_view_model.h"
#include "TessalineUIKit/design/app_services.h"

#include <QPointer>
#include <QVariantMap>

namespace tessa::ui {

AffiliateAccountsListViewModel::AffiliateAccountsListViewModel(DependencyContainer &dependencies, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies) {
    AffiliateRepository *repository = dependencies_.affiliateRepository().get();
    const auto follow = [this](const QList<AffiliateAccount> &list) {
        accounts_ = list;
        emit accountsChanged();
    };
    // The stored list, then every change, each on a later loop turn.
    connect(repository, &AffiliateRepository::accountsChanged, this, follow, Qt::QueuedConnection);
    QPointer<AffiliateRepository> source(repository);
    QMetaObject::invokeMethod(
        this,
        [this, source, follow] {
            if (source) follow(source->accounts());
        },
        Qt::QueuedConnection);
}

AffiliateAccountsListViewModel::~AffiliateAccountsListViewModel() = default;

QString AffiliateAccountsListViewModel::merchantIcon(AffiliateMerchant merchant) {
    if (merchant == AffiliateMerchant::apple) return QStringLiteral("affiliate.apple");
    if (merchant == AffiliateMerchant::ebay) return QStringLiteral("affiliate.ebay");
    return QStringLiteral("affiliate.amazon");
}

QVariantList AffiliateAccountsListViewModel::accountEntries() const {
    QVariantList out;
    for (const AffiliateAccount &a : accounts_) {
        // Shown apart, so a narrow row elides the details and never the
        // status; the separator goes with the status.
        const QString subtitle = a.subtitle();
        const QString status = subtitle.right(a.status().size() + 3);
        out.append(QVariantMap{{"id", a.id().toString(QUuid::WithoutBraces)},
                               {"title", a.title()},
                               {"subtitle", subtitle},
                               {"details", subtitle.chopped(status.size())},
                               {"status", status},
                               {"merchant", a.merchant().rawValue()},
                               {"icon", merchantIcon(a.merchant())},
                               {"active", a.active()}});
    }
    return out;
}

void AffiliateAccountsListViewModel::setShowDeleteConfirmation(bool show) {
    if (show == showDeleteConfirmation_) return;
    showDeleteConfirmation_ = show;
    emit showDeleteConfirmationChanged();
}

void AffiliateAccountsListViewModel::didPressAddButton() {
    Analytics::track(QStringLiteral("add_affiliate_account"));
    open(std::nullopt);
}

void AffiliateAccountsListViewModel::startEditing(const AffiliateAccount &account) { open(account); }

void AffiliateAccountsListViewModel::open(std::optional<AffiliateAccount> account) {
    QPointer<AffiliateAccountsListViewModel> self(this);
    setConfiguration(new AffiliateAccountConfigurationViewModel(
        std::move(account), dependencies_,
        [self] {
            if (self) self->setConfiguration(nullptr);
        },
        this));
}

void AffiliateAccountsListViewModel::setConfiguration(AffiliateAccountConfigurationViewModel *model) {
    if (model == configuration_) return;
    AffiliateAccountConfigurationViewModel *old = configuration_;
    configuration_ = model;
    emit configurationViewModelChanged();
    // Its submit may still be on the stack.
    if (old) old->deleteLater();
}

template <typename F> void AffiliateAccountsListViewModel::change(F &&f) {
    try {
        f(*dependencies_.affiliateRepository());
    } catch (const LocalizedError &failure) {
        setError(QVariant::fromValue(AnyLocalizedError::from(failure)));
    }
}

void AffiliateAccountsListViewModel::toggle(const AffiliateAccount &account) {
    AffiliateAccount copy = account;
    copy.setActive(!account.active());
    change([&](AffiliateRepository &repository) { repository.updateAccount(copy); });
}

void AffiliateAccountsListViewModel::remove(const AffiliateAccount &account) {
    change([&](AffiliateRepository &repository) { repository.removeAccount(account); });
}

std::optional<AffiliateAccount> AffiliateAccountsListViewModel::account(const QString &id) const {
    const QUuid uuid(id);
    for (const AffiliateAccount &a : accounts_)
        if (a.id() == uuid) return a;
    return std::nullopt;
}

void AffiliateAccountsListViewModel::startEditing(const QString &accountID) {
    if (std::optional<AffiliateAccount> a = account(accountID)) startEditing(*a);
}

void AffiliateAccountsListViewModel::toggle(const QString &accountID) {
    if (std::optional<AffiliateAccount> a = account(accountID)) toggle(*a);
}

void AffiliateAccountsListViewModel::remove(const QString &accountID) {
    if (std::optional<AffiliateAccount> a = account(accountID)) remove(*a);
}

void AffiliateAccountsListViewModel::dismissConfiguration() { setConfiguration(nullptr); }

}  // namespace tessa::ui

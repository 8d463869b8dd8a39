#include "TessalineKit/account/affiliate_repository.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "platform/cloud/cloud_store.h"

namespace tessa {

AffiliateAccountsUnreadableError::AffiliateAccountsUnreadableError(QString reason) : reason_(std::move(reason)) {}

QString AffiliateAccountsUnreadableError::errorDescription() const {
    return QStringLiteral("affiliate-accounts.unreadable-error");
}

std::optional<QString> AffiliateAccountsUnreadableError::recoverySuggestion() const {
    return QStringLiteral("affiliate-accounts.unreadable-error.recovery");
}

AffiliateRepositoryImplementation::AffiliateRepositoryImplementation(platform::CloudStore &store, QObject *parent)
    : AffiliateRepository(parent), store_(&store) {
    if (store.isLoaded()) {
        load();
    } else {
        // Not read now: that would wait for the whole store.
        awaitingStore_ = true;
        connect(&store, &platform::CloudStore::loaded, this, &AffiliateRepositoryImplementation::loadStored,
                Qt::SingleShotConnection);
    }
    connect(&store, &platform::CloudStore::externallyChanged, this,
            [this](platform::CloudStore::ChangeReason, const QStringList &keys) { handleExternalChange(keys); });
}

void AffiliateRepositoryImplementation::load() {
    unreadableValue_.reset();
    unreadableReason_.clear();
    const std::optional<QByteArray> value = store_ ? store_->data(storeKey) : std::nullopt;
    if (!value) {
        accounts_ = {};
        return;
    }
    try {
        accounts_ = json::fromBytes<QList<AffiliateAccount>>(*value);
    } catch (const json::JsonError &error) {
        // Another machine or a newer edition may have written what we cannot
        // read: keep it untouched until a readable value replaces it.
        accounts_ = {};
        unreadableValue_ = *value;
        unreadableReason_ = error.path().isEmpty() ? error.message()
                                                   : error.path() + QStringLiteral(": ") + error.message();
        o11y::logError(std::make_exception_ptr(AffiliateAccountsUnreadableError(unreadableReason_)));
    }
}

void AffiliateRepositoryImplementation::loadStored() {
    if (!awaitingStore_) return;  // read meanwhile
    awaitingStore_ = false;
    load();
    if (!accounts_.isEmpty()) emit accountsChanged(accounts_);
}

void AffiliateRepositoryImplementation::settle() const {
    if (!awaitingStore_) return;
    auto *self = const_cast<AffiliateRepositoryImplementation *>(this);
    self->awaitingStore_ = false;
    self->load();
}

QList<AffiliateAccount> AffiliateRepositoryImplementation::accounts() const {
    settle();
    return accounts_;
}

void AffiliateRepositoryImplementation::ensureWritable() const {
    settle();
    if (unreadableValue_) o11y::logAndThrow(AffiliateAccountsUnreadableError(unreadableReason_));
}

void AffiliateRepositoryImplementation::assign(QList<AffiliateAccount> accounts) {
    accounts_ = std::move(accounts);
    emit accountsChanged(accounts_);
    store();
}

void AffiliateRepositoryImplementation::store() {
    if (!store_ || unreadableValue_) return;
    store_->setData(storeKey, json::toBytes(accounts_));
}

void AffiliateRepositoryImplementation::addAccount(const AffiliateAccount &account) {
    ensureWritable();
    QList<AffiliateAccount> next = accounts_;
    next.append(account);
    assign(std::move(next));
}

void AffiliateRepositoryImplementation::updateAccount(const AffiliateAccount &account) {
    ensureWritable();
    QList<AffiliateAccount> next = accounts_;
    for (AffiliateAccount &existing : next) {
        if (existing.id() == account.id()) existing = account;
    }
    assign(std::move(next));
}

void AffiliateRepositoryImplementation::removeAccount(const AffiliateAccount &account) {
    ensureWritable();
    QList<AffiliateAccount> next = accounts_;
    next.removeIf([&account](const AffiliateAccount &existing) { return existing.id() == account.id(); });
    assign(std::move(next));
}

std::optional<AffiliateMerchant> AffiliateRepositoryImplementation::merchant(const QUrl &url) const {
    for (const AffiliateMerchant merchant : AffiliateMerchant::allCases()) {
        if (merchant.supportsURL(url)) return merchant;
    }
    return std::nullopt;
}

std::optional<AffiliateAccount> AffiliateRepositoryImplementation::account(AffiliateMerchant merchant) const {
    settle();
    for (const AffiliateAccount &account : accounts_) {
        if (account.merchant() == merchant && account.active()) return account;
    }
    return std::nullopt;
}

void AffiliateRepositoryImplementation::handleExternalChange(const QStringList &keys) {
    if (!keys.contains(storeKey)) return;
    awaitingStore_ = false;
    load();
    emit accountsChanged(accounts_);
    // Written back like any assignment; never over a value we cannot read.
    store();
}

}  // namespace tessa

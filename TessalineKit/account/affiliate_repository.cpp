#include "TessalineKit/account/affiliate_repository.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "platform/cloud/cloud_store.h"

#include <atomic>
#include <memory>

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
        // Changes of ours still on their way to the store are kept over it.
        if (store_->hasPendingUpdates(storeKey))
            for (const Change &change : unwritten_) accounts_ = change(std::move(accounts_), true);
        else
            unwritten_.clear();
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

namespace {

// What one write made of the newest stored accounts; filled where the store
// runs it, at once or later on a worker thread.
struct Written {
    std::atomic<bool> done = false;
    QList<AffiliateAccount> accounts;
};

// The stored accounts, none when they cannot be read.
std::optional<QList<AffiliateAccount>> storedAccounts(const std::optional<platform::CloudStore::Stored> &stored) {
    if (!stored) return QList<AffiliateAccount>();
    try {
        return json::fromBytes<QList<AffiliateAccount>>(stored->bytes);
    } catch (const json::JsonError &) {
        return std::nullopt;
    }
}

}  // namespace

void AffiliateRepositoryImplementation::apply(Change change) {
    accounts_ = change(std::move(accounts_), false);
    emit accountsChanged(accounts_);
    if (!store_ || unreadableValue_) return;
    if (!store_->hasPendingUpdates(storeKey)) unwritten_.clear();
    unwritten_.push_back(change);
    auto written = std::make_shared<Written>();
    // Runs on the store's worker thread when it writes in the background.
    store_->update(storeKey,
                   [change, written](const std::optional<platform::CloudStore::Stored> &stored)
                       -> std::optional<platform::CloudStore::Stored> {
                       // Never over accounts that cannot be read; they are reported when
                       // the reload that follows reads them.
                       std::optional<QList<AffiliateAccount>> accounts = storedAccounts(stored);
                       if (!accounts) return std::nullopt;
                       QList<AffiliateAccount> changed = change(std::move(*accounts), false);
                       QByteArray bytes = json::toBytes(changed);
                       written->accounts = std::move(changed);
                       written->done = true;
                       return platform::CloudStore::Stored{std::move(bytes), true};
                   });
    if (!written->done) return;
    // Written at once: what the store holds now, another machine's accounts
    // included.
    if (written->accounts == accounts_) return;
    accounts_ = std::move(written->accounts);
    emit accountsChanged(accounts_);
}

void AffiliateRepositoryImplementation::writeBack() {
    if (!store_ || unreadableValue_) return;
    store_->update(
        storeKey,
        [](const std::optional<platform::CloudStore::Stored> &stored) -> std::optional<platform::CloudStore::Stored> {
            std::optional<QList<AffiliateAccount>> accounts = storedAccounts(stored);
            if (!accounts) return std::nullopt;
            return platform::CloudStore::Stored{json::toBytes(*accounts), true};
        });
}

void AffiliateRepositoryImplementation::addAccount(const AffiliateAccount &account) {
    ensureWritable();
    apply([account](QList<AffiliateAccount> accounts, bool again) {
        // Applied again over a reload: an account already added is there.
        if (!again || !accounts.contains(account)) accounts.append(account);
        return accounts;
    });
}

void AffiliateRepositoryImplementation::updateAccount(const AffiliateAccount &account) {
    ensureWritable();
    apply([account](QList<AffiliateAccount> accounts, bool) {
        for (AffiliateAccount &existing : accounts) {
            if (existing.id() == account.id()) existing = account;
        }
        return accounts;
    });
}

void AffiliateRepositoryImplementation::removeAccount(const AffiliateAccount &account) {
    ensureWritable();
    const QUuid id = account.id();
    apply([id](QList<AffiliateAccount> accounts, bool) {
        accounts.removeIf([&id](const AffiliateAccount &existing) { return existing.id() == id; });
        return accounts;
    });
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
    writeBack();
}

}  // namespace tessa

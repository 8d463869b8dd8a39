#include "TessalineKit/account/affiliate_repository.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "platform/cloud/cloud_store.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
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

namespace {

using Stored = platform::CloudStore::Stored;

const QString addKey = QStringLiteral("add");
const QString updateKey = QStringLiteral("update");
const QString removeKey = QStringLiteral("remove");
// An account changes as a whole: the edits record names it so.
const QString accountField = QStringLiteral("account");
const QString idField = QStringLiteral("id");

// As the accounts store it.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// `change` (see changeKind) made on `accounts`. `again`: made once more on
// accounts that may hold it already (a reload, a replay), so an account is
// not added twice. Throws json::JsonError when the change cannot be read.
QList<AffiliateAccount> changed(QList<AffiliateAccount> accounts, const QJsonObject &change, bool again) {
    if (const QJsonValue added = change.value(addKey); !added.isUndefined()) {
        const AffiliateAccount account = AffiliateAccount::fromJson(added);
        const bool there = again && std::any_of(accounts.cbegin(), accounts.cend(),
                                                [&](const AffiliateAccount &a) { return a.id() == account.id(); });
        if (!there) accounts.append(account);
    } else if (const QJsonValue updated = change.value(updateKey); !updated.isUndefined()) {
        const AffiliateAccount account = AffiliateAccount::fromJson(updated);
        for (AffiliateAccount &existing : accounts)
            if (existing.id() == account.id()) existing = account;
    } else if (const QJsonValue removed = change.value(removeKey); removed.isString()) {
        const QUuid id = QUuid::fromString(removed.toString());
        accounts.removeIf([&id](const AffiliateAccount &existing) { return existing.id() == id; });
    } else {
        throw json::JsonError(QStringLiteral("not a change of the affiliate accounts"));
    }
    return accounts;
}

// What one write made of the newest stored accounts; filled where the store
// runs it, at once or later on a worker thread.
struct Written {
    std::atomic<bool> done = false;
    QList<AffiliateAccount> accounts;
};

// The stored accounts, none when they cannot be read.
std::optional<QList<AffiliateAccount>> storedAccounts(const std::optional<Stored> &stored) {
    if (!stored) return QList<AffiliateAccount>();
    try {
        return json::fromBytes<QList<AffiliateAccount>>(stored->bytes);
    } catch (const json::JsonError &) {
        return std::nullopt;
    }
}

// Before any store takes in what was written down before a crash.
const bool changesRegistered = [] {
    using Implementation = AffiliateRepositoryImplementation;
    platform::CloudStore::registerReplay(Implementation::changeKind, &Implementation::replay);
    platform::CloudStore::registerJoin(Implementation::changeKind,
                                       {.holds = [](const QString &key) { return key == Implementation::storeKey; },
                                        .join = &Implementation::join,
                                        .takeOut = &Implementation::takeOut,
                                        .removals = [](const QJsonValue &change) -> QStringList {
                                            const QJsonValue removed = change.toObject().value(removeKey);
                                            if (!removed.isString()) return {};
                                            return {idText(QUuid::fromString(removed.toString()))};
                                        },
                                        .edits = [](const QJsonValue &change) -> QHash<QString, QStringList> {
                                            const QJsonValue updated = change.toObject().value(updateKey);
                                            if (!updated.isObject()) return {};
                                            const QString id = updated.toObject().value(idField).toString();
                                            if (id.isEmpty()) return {};
                                            return {{idText(QUuid::fromString(id)), {accountField}}};
                                        }});
    return true;
}();

}  // namespace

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
            for (const QJsonObject &change : unwritten_) accounts_ = changed(std::move(accounts_), change, true);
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


std::optional<platform::CloudStore::Stored> AffiliateRepositoryImplementation::replay(
    const std::optional<Stored> &stored, const QList<QJsonValue> &changes) {
    const QList<AffiliateAccount> before = stored ? json::fromBytes<QList<AffiliateAccount>>(stored->bytes)
                                                  : QList<AffiliateAccount>();
    QList<AffiliateAccount> accounts = before;
    for (const QJsonValue &change : changes) accounts = changed(std::move(accounts), change.toObject(), true);
    if (accounts == before) return std::nullopt;
    return Stored{json::toBytes(accounts), true};
}

std::optional<platform::CloudStore::Stored> AffiliateRepositoryImplementation::join(
    const std::optional<Stored> &ours, const std::optional<Stored> &theirs, const platform::CloudStore::Newer &newer) {
    if (!ours && !theirs) return std::nullopt;
    const QList<AffiliateAccount> mine = ours ? json::fromBytes<QList<AffiliateAccount>>(ours->bytes)
                                              : QList<AffiliateAccount>();
    const QList<AffiliateAccount> other = theirs ? json::fromBytes<QList<AffiliateAccount>>(theirs->bytes)
                                                 : QList<AffiliateAccount>();
    const std::optional<Stored> &base = theirs ? theirs : ours;
    const QList<AffiliateAccount> &baseAccounts = theirs ? other : mine;
    // Of an account both hold, ours where the other side never saw our change of it.
    QHash<QUuid, AffiliateAccount> ourChanged;
    if (theirs && ours && newer)
        for (const AffiliateAccount &account : mine)
            if (platform::CloudStore::oursStands(newer(idText(account.id()), accountField)))
                ourChanged.insert(account.id(), account);
    QList<AffiliateAccount> joined;
    QSet<QUuid> inBase;
    bool added = false;
    for (const AffiliateAccount &account : baseAccounts) {
        inBase.insert(account.id());
        const auto own = ourChanged.constFind(account.id());
        added = added || (own != ourChanged.constEnd() && !(*own == account));
        joined.append(own != ourChanged.constEnd() ? *own : account);
    }
    if (theirs && ours) {
        // Ours they lack, each after the account it followed here.
        qsizetype at = 0;
        for (const AffiliateAccount &account : mine) {
            if (inBase.contains(account.id())) {
                for (qsizetype i = 0; i < joined.size(); ++i)
                    if (joined.at(i).id() == account.id()) at = i + 1;
                continue;
            }
            joined.insert(at++, account);
            added = true;
        }
    }
    if (!added && joined.size() == baseAccounts.size()) return base;
    return Stored{json::toBytes(joined), true};
}

std::optional<platform::CloudStore::Stored> AffiliateRepositoryImplementation::takeOut(const Stored &stored,
                                                                                       const QSet<QString> &ids) {
    QList<AffiliateAccount> accounts = json::fromBytes<QList<AffiliateAccount>>(stored.bytes);
    if (accounts.removeIf([&ids](const AffiliateAccount &account) { return ids.contains(idText(account.id())); }) == 0)
        return std::nullopt;
    return Stored{json::toBytes(accounts), true};
}

void AffiliateRepositoryImplementation::apply(const QJsonObject &change) {
    accounts_ = changed(std::move(accounts_), change, false);
    emit accountsChanged(accounts_);
    if (!store_ || unreadableValue_) return;
    if (!store_->hasPendingUpdates(storeKey)) unwritten_.clear();
    unwritten_.push_back(change);
    auto written = std::make_shared<Written>();
    // Runs on the store's worker thread when it writes in the background.
    store_->update(storeKey,
                   [change, written](const std::optional<Stored> &stored) -> std::optional<Stored> {
                       // Never over accounts that cannot be read; they are reported when
                       // the reload that follows reads them.
                       std::optional<QList<AffiliateAccount>> accounts = storedAccounts(stored);
                       if (!accounts) return std::nullopt;
                       QList<AffiliateAccount> made = changed(std::move(*accounts), change, false);
                       QByteArray bytes = json::toBytes(made);
                       written->accounts = std::move(made);
                       written->done = true;
                       return Stored{std::move(bytes), true};
                   },
                   {changeKind, change});
    if (!written->done) return;
    // Written at once: what the store holds now, another machine's accounts
    // included.
    if (written->accounts == accounts_) return;
    accounts_ = std::move(written->accounts);
    emit accountsChanged(accounts_);
}

void AffiliateRepositoryImplementation::writeBack() {
    if (!store_ || unreadableValue_) return;
    store_->update(storeKey, [](const std::optional<Stored> &stored) -> std::optional<Stored> {
        std::optional<QList<AffiliateAccount>> accounts = storedAccounts(stored);
        if (!accounts) return std::nullopt;
        return Stored{json::toBytes(*accounts), true};
    });
}

void AffiliateRepositoryImplementation::addAccount(const AffiliateAccount &account) {
    ensureWritable();
    apply({{addKey, account.toJson()}});
}

void AffiliateRepositoryImplementation::updateAccount(const AffiliateAccount &account) {
    ensureWritable();
    apply({{updateKey, account.toJson()}});
}

void AffiliateRepositoryImplementation::removeAccount(const AffiliateAccount &account) {
    ensureWritable();
    apply({{removeKey, idText(account.id())}});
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

#pragma once

#include "TessalineKit/account/affiliate_account.h"
#include "TessalineKit/account/affiliate_merchants.h"
#include "TessalineKit/model/localized_error.h"
#include "platform/cloud/cloud_store.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <vector>

namespace tessa {

// The user's affiliate accounts and the two lookups link creation makes
// before shortening. Synchronous; main thread.
class AffiliateRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tessa::AffiliateAccount> accounts READ accounts NOTIFY accountsChanged)
public:
    using QObject::QObject;

    // In the user's order.
    virtual QList<AffiliateAccount> accounts() const = 0;

    // The three changes throw AffiliateAccountsUnreadableError, changing
    // nothing, while the stored accounts cannot be read.
    // Appends, whatever the id.
    virtual void addAccount(const AffiliateAccount &account) = 0;
    // Replaces every account with the same id, in place.
    virtual void updateAccount(const AffiliateAccount &account) = 0;
    // Removes every account with the same id.
    virtual void removeAccount(const AffiliateAccount &account) = 0;

    // The first merchant (in AffiliateMerchant::allCases() order) whose store
    // the address belongs to, whether or not the user has an account there.
    virtual std::optional<AffiliateMerchant> merchant(const QUrl &url) const = 0;
    // The earliest active account of the merchant.
    virtual std::optional<AffiliateAccount> account(AffiliateMerchant merchant) const = 0;

signals:
    void accountsChanged(const QList<tessa::AffiliateAccount> &accounts);
};

// The stored accounts exist but cannot be read (written by a newer edition,
// or damaged). They are kept as they are and nothing is written over them.
class AffiliateAccountsUnreadableError : public LocalizedError {
public:
    explicit AffiliateAccountsUnreadableError(QString reason);
    // Why reading failed, for diagnostics.
    const QString &reason() const { return reason_; }
    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

private:
    QString reason_;
};

// Keeps the accounts under "affiliate-accounts" in the cloud key-value store
// (a JSON array) and follows changes made on other machines. While the store
// is still loading, the accounts are read once it has (accountsChanged), or
// at the first call that needs them.
//
// A change is made at once in memory and to the newest stored accounts where
// the store writes them, so that an account another machine stored since the
// last read is kept, not written over. Until a change is written, a reload
// keeps it over what it reads.
//
// Each change goes to the store as data (see CloudStore::Change), so that it
// is written down before it is made and made again after a crash, and so
// that two machines apart for a while keep the accounts either added: the
// store joins the two values (join()), and an account removed on one stays
// out on both, by the removal the store records.
class AffiliateRepositoryImplementation : public AffiliateRepository {
    Q_OBJECT
public:
    static inline const QString storeKey = QStringLiteral("affiliate-accounts");
    // The kind of the changes told to the store: {"add": account},
    // {"update": account} or {"remove": id}.
    static inline const QString changeKind = QStringLiteral("affiliate-accounts");

    // Makes changes of changeKind again on the stored accounts (see
    // CloudStore::Replay): an account already there is not added twice.
    // Throws json::JsonError when the stored accounts cannot be read.
    static std::optional<platform::CloudStore::Stored> replay(const std::optional<platform::CloudStore::Stored> &stored,
                                                              const QList<QJsonValue> &changes);
    // Two stored values joined (see CloudStore::Join): the accounts of
    // both, by id, in their order with ours put after the account they
    // followed; where both hold one, ours when `newer` says the other side
    // never saw our change of it, else theirs.
    static std::optional<platform::CloudStore::Stored> join(const std::optional<platform::CloudStore::Stored> &ours,
                                                            const std::optional<platform::CloudStore::Stored> &theirs,
                                                            const platform::CloudStore::Newer &newer);
    // Stored accounts without those of `ids` (as the store records them:
    // upper case, no braces); none when it holds none of them. Throws
    // json::JsonError when they cannot be read.
    static std::optional<platform::CloudStore::Stored> takeOut(const platform::CloudStore::Stored &stored,
                                                               const QSet<QString> &ids);

    // `store` must outlive the repository.
    explicit AffiliateRepositoryImplementation(platform::CloudStore &store, QObject *parent = nullptr);

    QList<AffiliateAccount> accounts() const override;
    void addAccount(const AffiliateAccount &account) override;
    void updateAccount(const AffiliateAccount &account) override;
    void removeAccount(const AffiliateAccount &account) override;
    std::optional<AffiliateMerchant> merchant(const QUrl &url) const override;
    std::optional<AffiliateAccount> account(AffiliateMerchant merchant) const override;

    // True while the stored value cannot be read; changes are refused then.
    bool storedValueUnreadable() const {
        settle();
        return unreadableValue_.has_value();
    }

private:
    void load();
    // Reads the stored accounts if a store still loading has kept them back.
    void settle() const;
    void loadStored();
    // Throws, changing nothing, while the stored value is unreadable.
    void ensureWritable() const;
    // Applies `change` (see changeKind) to the accounts and, in the store,
    // to the newest stored ones.
    void apply(const QJsonObject &change);
    // Stores the newest stored accounts again, as read.
    void writeBack();
    void handleExternalChange(const QStringList &keys);

    QPointer<platform::CloudStore> store_;
    QList<AffiliateAccount> accounts_;
    // The bytes that could not be read, and why; they stay in the store.
    std::optional<QByteArray> unreadableValue_;
    QString unreadableReason_;
    bool awaitingStore_ = false;  // read once the store has loaded
    // Changes since the store last had none waiting, applied again over a
    // reload while it has.
    std::vector<QJsonObject> unwritten_;
};

}  // namespace tessa

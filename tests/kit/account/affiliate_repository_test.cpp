#include "TessalineKit/account/affiliate_repository.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/cloud/store_merge.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessa;
using namespace std::chrono_literals;
using M = AffiliateMerchant;

namespace {

const QUuid idA("{0f8fad5b-d9cb-469f-a165-70867728950e}");
const QUuid idB("{7c9e6679-7425-40de-944b-e07fc1f90ae7}");

class CountingCloudStore : public platform::MemoryCloudStore {
public:
    void setData(const QString &key, const QByteArray &value) override {
        ++writes;
        MemoryCloudStore::setData(key, value);
    }
    int writes = 0;
};

class ErrorLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &error) override { errors.push_back(error); }
    std::vector<std::exception_ptr> errors;
};

QList<AffiliateAccount> decodeStored(const platform::CloudStore &store) {
    return json::fromBytes<QList<AffiliateAccount>>(store.data("affiliate-accounts").value());
}

TEST(AffiliateAccount, TitlesAndSubtitles) {
    struct Case {
        const char *name;
        AffiliateAccount account;
        QString title, subtitle, subtitleShort;
    } cases[] = {
        {"named, with campaign", AffiliateAccount(M::amazonDE, true, QString("Blog"), "me-21", QString("spring")),
         "Blog", QStringLiteral("Amazon DE \u2022 me-21 \u2022 spring \u2022 Active"),
         QStringLiteral("me-21 \u2022 spring \u2022 Active")},
        {"no name, campaign, inactive", AffiliateAccount(M::ebay, false, {}, "5338", QString("c1")), "5338",
         QStringLiteral("eBay \u2022 c1 \u2022 Inactive"), QStringLiteral("c1 \u2022 Inactive")},
        {"token only", AffiliateAccount(M::apple, true, {}, "1l3v", {}), "1l3v",
         QStringLiteral("Apple Services \u2022 Active"), "Active"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.account.title(), c.title);
        EXPECT_EQ(c.account.subtitle(), c.subtitle);
        EXPECT_EQ(c.account.subtitleShort(), c.subtitleShort);
    }
}

TEST(AffiliateAccount, EqualityAndRewriting) {
    const AffiliateAccount a(idA, M::amazonDE, true, {}, "me-21", {});
    AffiliateAccount b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
    b.setName(QString());
    EXPECT_NE(a, b);
    EXPECT_NE(AffiliateAccount(M::amazonDE, true, {}, "me-21", {}).id(),
              AffiliateAccount(M::amazonDE, true, {}, "me-21", {}).id());
    // Accounts always replace an existing affiliation.
    EXPECT_EQ(a.affiliateURL("https://amazon.de/dp/X?tag=other-21"), "https://amazon.de/dp/X?tag=me-21");
}

TEST(AffiliateAccount, JsonForm) {
    const AffiliateAccount full(idA, M::amazonUK, false, QString("Shop"), "me-21", QString("spring"));
    const QJsonObject object = full.toJson().toObject();
    EXPECT_EQ(object.value("id").toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(object.value("merchant").toString(), "amazonUK");
    EXPECT_EQ(AffiliateAccount::fromJson(object), full);

    const AffiliateAccount bare(idB, M::ebay, true, {}, "5338", {});
    EXPECT_EQ(bare.toJson().toObject().keys(), (QStringList{"active", "id", "merchant", "token"}));
    EXPECT_EQ(AffiliateAccount::fromJson(bare.toJson()), bare);

    const auto parse = [](const char *text) { return AffiliateAccount::fromJson(json::parse(text)); };
    EXPECT_EQ(
        parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","merchant":"apple","active":true,"token":"t"})").id(),
        idA);
    for (const char *bad : {
             R"({"merchant":"apple","active":true,"token":"t"})",
             R"({"id":"0F8FAD5B","merchant":"apple","active":true,"token":"t"})",
             R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","merchant":"apple","active":true,"token":"t"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","merchant":"amazonMX","active":true,"token":"t"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","merchant":"apple","active":"yes","token":"t"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","merchant":"apple","active":true})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","merchant":"apple","active":true,"token":"t","name":3})",
         }) {
        EXPECT_THROW(parse(bad), json::JsonError) << bad;
    }
}

class AffiliateRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        o11y::resetForTesting();
        log = std::make_shared<ErrorLog>();
        o11y::registerAdapter(log);
    }
    void TearDown() override { o11y::resetForTesting(); }

    CountingCloudStore store;
    std::shared_ptr<ErrorLog> log;
};

TEST_F(AffiliateRepositoryTest, StoresEveryChange) {
    AffiliateRepositoryImplementation repository(store);
    EXPECT_TRUE(repository.accounts().isEmpty());
    EXPECT_EQ(store.writes, 0);
    QSignalSpy changes(&repository, &AffiliateRepository::accountsChanged);

    const AffiliateAccount first(idA, M::amazonDE, true, {}, "me-21", {});
    const AffiliateAccount second(idB, M::ebay, true, {}, "5338", {});
    repository.addAccount(first);
    repository.addAccount(second);
    repository.addAccount(first);  // the same id twice: both kept
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{first, second, first}));
    EXPECT_EQ(decodeStored(store), repository.accounts());

    AffiliateAccount edited = first;
    edited.setToken("new-21");
    edited.setActive(false);
    repository.updateAccount(edited);
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{edited, second, edited}));

    const int writes = store.writes;
    repository.updateAccount(AffiliateAccount(M::apple, true, {}, "x", {}));  // unknown id: still written
    EXPECT_EQ(store.writes, writes + 1);
    EXPECT_EQ(decodeStored(store), (QList<AffiliateAccount>{edited, second, edited}));

    repository.removeAccount(AffiliateAccount(idA, M::apple, false, {}, "other", {}));  // only the id counts
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{second}));
    EXPECT_EQ(decodeStored(store), (QList<AffiliateAccount>{second}));
    ASSERT_EQ(changes.size(), 6);
    EXPECT_EQ(changes.last().at(0).value<QList<AffiliateAccount>>(), (QList<AffiliateAccount>{second}));

    // A new repository reads what the first one stored.
    AffiliateRepositoryImplementation reread(store);
    EXPECT_EQ(reread.accounts(), (QList<AffiliateAccount>{second}));
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(AffiliateRepositoryTest, FindsMerchantAndActiveAccount) {
    AffiliateRepositoryImplementation repository(store);
    const AffiliateAccount inactive(M::amazonDE, false, {}, "off-21", {});
    const AffiliateAccount active(M::amazonDE, true, {}, "on-21", {});
    const AffiliateAccount later(M::amazonDE, true, {}, "later-21", {});
    const AffiliateAccount ebayOff(M::ebay, false, {}, "5338", {});
    for (const auto &account : {inactive, active, later, ebayOff}) repository.addAccount(account);

    EXPECT_EQ(repository.merchant(QUrl("https://www.amazon.de/dp/X")), M::amazonDE);
    EXPECT_EQ(repository.merchant(QUrl("https://apple.co/x")), M::apple);  // no account needed
    EXPECT_EQ(repository.merchant(QUrl("https://notamazon.de/dp/X")), std::nullopt);
    EXPECT_EQ(repository.merchant(QUrl("file:///tmp/amazon.de")), std::nullopt);
    EXPECT_EQ(repository.account(M::amazonDE), active);
    EXPECT_EQ(repository.account(M::ebay), std::nullopt);
    EXPECT_EQ(repository.account(M::apple), std::nullopt);
}

TEST_F(AffiliateRepositoryTest, FollowsChangesFromOtherMachines) {
    const AffiliateAccount mine(idA, M::amazonDE, true, {}, "me-21", {});
    const AffiliateAccount theirs(idB, M::amazonUS, true, {}, "them-20", {});
    store.setData("affiliate-accounts", json::toBytes(QList<AffiliateAccount>{mine}));
    store.writes = 0;
    AffiliateRepositoryImplementation repository(store);
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{mine}));
    QSignalSpy changes(&repository, &AffiliateRepository::accountsChanged);

    store.simulateExternalChange({{"other-key", QByteArray("[]")}});
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{mine}));

    // Indented, so the write-back shows as the compact form.
    const QByteArray incoming =
        QJsonDocument(json::encode(QList<AffiliateAccount>{mine, theirs}).toArray()).toJson(QJsonDocument::Indented);
    store.simulateExternalChange({{"affiliate-accounts", incoming}}, platform::CloudStore::ChangeReason::InitialSync);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QList<AffiliateAccount>>(), (QList<AffiliateAccount>{mine, theirs}));
    EXPECT_EQ(repository.accounts(), (QList<AffiliateAccount>{mine, theirs}));
    EXPECT_EQ(store.data("affiliate-accounts"), json::toBytes(QList<AffiliateAccount>{mine, theirs}));

    store.simulateExternalChange({{"affiliate-accounts", std::nullopt}});
    EXPECT_TRUE(repository.accounts().isEmpty());
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(AffiliateRepositoryTest, AStoreStillLoadingIsReadWhenItHasLoadedOrWhenFirstAsked) {
    const AffiliateAccount stored(idA, M::amazonDE, true, {}, "me-21", {});
    store.setData("affiliate-accounts", json::toBytes(QList<AffiliateAccount>{stored}));

    store.beginLoading();
    AffiliateRepositoryImplementation waiting(store);
    EXPECT_FALSE(store.isLoaded()) << "nothing read while the app starts";
    QSignalSpy announced(&waiting, &AffiliateRepository::accountsChanged);
    store.finishLoading();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).value<QList<AffiliateAccount>>(), QList<AffiliateAccount>{stored});

    // Asked first: read then; a change made then keeps the stored account.
    store.beginLoading();
    AffiliateRepositoryImplementation asked(store);
    const AffiliateAccount added(idB, M::ebay, true, {}, "5338", {});
    asked.addAccount(added);
    EXPECT_EQ(decodeStored(store), (QList<AffiliateAccount>{stored, added}));
    QSignalSpy late(&asked, &AffiliateRepository::accountsChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(late.size(), 0) << "not read a second time";
    EXPECT_EQ(asked.accounts(), (QList<AffiliateAccount>{stored, added}));
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(AffiliateRepositoryTest, NeverWritesOverAnUnreadableValue) {
    // One account of a merchant this edition does not know makes the value
    // unreadable; every byte of it must survive.
    const QByteArray unreadable =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","merchant":"amazonDE","active":true,"token":"a"},)"
        R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","merchant":"amazonMX","active":true,"token":"b"}])";
    store.setData("affiliate-accounts", unreadable);
    store.writes = 0;
    AffiliateRepositoryImplementation repository(store);
    EXPECT_TRUE(repository.accounts().isEmpty());
    EXPECT_TRUE(repository.storedValueUnreadable());
    ASSERT_EQ(log->errors.size(), 1u);

    const AffiliateAccount account(M::apple, true, {}, "1l3v", {});
    QSignalSpy changes(&repository, &AffiliateRepository::accountsChanged);
    try {
        repository.addAccount(account);
        ADD_FAILURE() << "a change over an unreadable value must be refused";
    } catch (const AffiliateAccountsUnreadableError &error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Your saved affiliate accounts could not be read. To protect them, they can't be changed right now.");
        EXPECT_TRUE(error.reason().contains("merchant")) << error.reason().toStdString();
    }
    EXPECT_THROW(repository.updateAccount(account), AffiliateAccountsUnreadableError);
    EXPECT_THROW(repository.removeAccount(account), AffiliateAccountsUnreadableError);
    EXPECT_EQ(log->errors.size(), 4u);
    EXPECT_TRUE(repository.accounts().isEmpty());
    EXPECT_EQ(changes.size(), 0);

    // Another unreadable value from elsewhere is kept just the same.
    store.simulateExternalChange({{"affiliate-accounts", QByteArray("not json")}});
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.data("affiliate-accounts"), QByteArray("not json"));
    EXPECT_TRUE(repository.storedValueUnreadable());

    // A readable value lifts the guard.
    store.simulateExternalChange({{"affiliate-accounts", QByteArray("[]")}});
    EXPECT_FALSE(repository.storedValueUnreadable());
    repository.addAccount(account);
    EXPECT_EQ(decodeStored(store), (QList<AffiliateAccount>{account}));

    // And a readable value turning unreadable is not overwritten either.
    store.writes = 0;
    store.simulateExternalChange({{"affiliate-accounts", unreadable}});
    EXPECT_TRUE(repository.accounts().isEmpty());
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.data("affiliate-accounts"), unreadable);
}

// What the store makes of the accounts from the changes written down (after
// a crash, or on a file from outside that lacks them), and of two machines'
// accounts when each changed them unseen by the other.
TEST(AffiliateAccountChanges, AreMadeAgainByIdAndTwoSidesJoinedKeepingWhatEitherHolds) {
    using Stored = platform::CloudStore::Stored;
    using Implementation = AffiliateRepositoryImplementation;
    const AffiliateAccount a(idA, M::amazonDE, true, {}, "a-21", {});
    const AffiliateAccount b(idB, M::ebay, true, {}, "5338", {});
    const AffiliateAccount c(QUuid("{2f1e6a3c-5b7d-4e8f-9a0b-1c2d3e4f5a6b}"), M::apple, true, {}, "1l3v", {});
    AffiliateAccount editedA = a;
    editedA.setToken("edited-21");
    const auto stored = [](const QList<AffiliateAccount> &accounts) {
        return std::optional(Stored{json::toBytes(accounts), true});
    };
    const auto accountsOf = [](const std::optional<Stored> &value) -> std::optional<QList<AffiliateAccount>> {
        if (!value) return std::nullopt;
        return json::fromBytes<QList<AffiliateAccount>>(value->bytes);
    };
    const auto idOf = [](const AffiliateAccount &account) {
        return account.toJson().toObject().value("id").toString();
    };

    // Each change as the repository tells it to the store.
    const auto told = [](std::function<void(AffiliateRepository &)> change) {
        platform::CloudStore::Change seen;
        struct Telling : platform::MemoryCloudStore {
            platform::CloudStore::Change *seen;
            void update(const QString &key, const Update &update, const Change &change) override {
                *seen = change;
                MemoryCloudStore::update(key, update, change);
            }
        } store;
        store.seen = &seen;
        AffiliateRepositoryImplementation repository(store);
        change(repository);
        EXPECT_EQ(seen.kind, Implementation::changeKind);
        return seen.data;
    };
    const QJsonValue addA = told([&](AffiliateRepository &r) { r.addAccount(a); });
    const QJsonValue addC = told([&](AffiliateRepository &r) { r.addAccount(c); });
    const QJsonValue editA = told([&](AffiliateRepository &r) { r.updateAccount(editedA); });
    const QJsonValue removeA = told([&](AffiliateRepository &r) { r.removeAccount(a); });

    const struct {
        const char *name;
        std::optional<Stored> stored;
        QList<QJsonValue> changes;
        std::optional<QList<AffiliateAccount>> made;  // none: nothing made
    } replays[] = {
        {"an add on nothing", std::nullopt, {addA}, QList{a}},
        {"an add the value holds already", stored({b, a}), {addA}, std::nullopt},
        {"an add, an edit, another add", stored({b}), {addA, editA, addC}, QList{b, editedA, c}},
        {"an edit of an account the value lacks", stored({b}), {editA}, std::nullopt},
        {"a removal", stored({a, b}), {removeA}, QList{b}},
        {"an add and its removal", stored({b}), {addA, removeA}, std::nullopt},
    };
    for (const auto &r : replays) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(accountsOf(Implementation::replay(r.stored, r.changes)), r.made);
    }
    EXPECT_THROW(Implementation::replay(Stored{"not json", false}, {addA}), json::JsonError);

    const QHash<QString, qint64> aRemoved{{idOf(a), 1}};
    const struct {
        const char *name;
        std::optional<Stored> ours, theirs;
        QHash<QString, qint64> removed;
        std::optional<QList<AffiliateAccount>> joined;
        platform::CloudStore::Side newerA = platform::CloudStore::Side::unknown;
    } joins[] = {
        {"each added one", stored({a, b}), stored({a, c}), {}, QList{a, b, c}},
        {"ours after the account it followed", stored({b, a}), stored({a, c}), {}, QList{b, a, c}},
        {"both hold one, changed, no change recorded: theirs", stored({editedA}), stored({a, b}), {}, QList{a, b}},
        {"both hold one, changed where they never saw it: ours",
         stored({editedA}),
         stored({a, b}),
         {},
         QList{editedA, b},
         platform::CloudStore::Side::ours},
        {"both hold one, changed by them: theirs",
         stored({editedA}),
         stored({a, b}),
         {},
         QList{a, b},
         platform::CloudStore::Side::theirs},
        {"one removed, the other still holds it", stored({a, b}), stored({b, c}), aRemoved, QList{b, c}},
        {"one removed, their side still holds it", stored({b, c}), stored({a, b}), aRemoved, QList{b, c}},
        {"only ours, a removal recorded", stored({a, b}), std::nullopt, aRemoved, QList{b}},
        {"only theirs", std::nullopt, stored({a, c}), aRemoved, QList{c}},
        {"nothing on either side", std::nullopt, std::nullopt, aRemoved, std::nullopt},
    };
    for (const auto &j : joins) {
        SCOPED_TRACE(j.name);
        const platform::CloudStore::Newer newer = [&](const QString &entry, const QString &) {
            return entry == idOf(a) ? j.newerA : platform::CloudStore::Side::unknown;
        };
        // Joined, then what was recorded as taken out goes, as the store does it.
        std::optional<Stored> joined = Implementation::join(j.ours, j.theirs, newer);
        if (joined)
            if (std::optional<Stored> kept = platform::store_merge::withoutRemoved(
                    AffiliateRepositoryImplementation::storeKey, *joined, j.removed))
                joined = kept;
        EXPECT_EQ(accountsOf(joined), j.joined);
    }
    EXPECT_THROW(Implementation::join(stored({a}), Stored{"[{}]", true}, {}), json::JsonError);

    // What the store records as taken out: the removed account's id.
    const std::optional<platform::CloudStore::Join> join =
        platform::CloudStore::joinForKey(AffiliateRepositoryImplementation::storeKey);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->removals(removeA), QStringList{idOf(a)});
    EXPECT_TRUE(join->removals(addA).isEmpty());
    EXPECT_TRUE(join->removals(editA).isEmpty());
    // And what it records as changed: the edited account, as a whole.
    EXPECT_EQ(join->edits(editA).keys(), QStringList{idOf(a)});
    EXPECT_TRUE(join->edits(addA).isEmpty());
}

// Another machine's sync tool renames the shared file in with an account it
// added, and an edit here follows before the file watcher has told: the
// edit is made to the accounts in that file, not written over them.
TEST_F(AffiliateRepositoryTest, AnEditKeepsAnAccountAnotherMachineJustStored) {
    using platform::FileCloudStore;
    const AffiliateAccount mine(idA, M::amazonDE, true, {}, "me-21", {});
    const AffiliateAccount theirs(idB, M::amazonUS, true, {}, "them-20", {});
    const AffiliateAccount added(M::ebay, true, {}, "5338", {});
    AffiliateAccount edited = mine;
    edited.setToken("new-21");
    const struct {
        const char *name;
        std::function<void(AffiliateRepository &)> edit;
        QList<AffiliateAccount> stored;
    } cases[] = {
        {"an account added", [&](AffiliateRepository &r) { r.addAccount(added); }, {mine, theirs, added}},
        {"an account edited", [&](AffiliateRepository &r) { r.updateAccount(edited); }, {edited, theirs}},
        {"an account removed", [&](AffiliateRepository &r) { r.removeAccount(mine); }, {theirs}},
    };
    const auto fileWith = [](const QList<AffiliateAccount> &accounts) {
        return "{\"affiliate-accounts\": {\"$json\": " + json::toBytes(accounts) + "}}";
    };
    {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            QTemporaryDir dir(test::testHome() + "/affiliate-XXXXXX");
            const QString path = dir.filePath("cloud-store.json");
            const auto replaceFile = [&path](const QByteArray &bytes) {
                QSaveFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(bytes);
                ASSERT_TRUE(file.commit());
            };
            replaceFile(fileWith({mine}));
            FakeClock clock;
            FileCloudStore fileStore(path, nullptr, FileCloudStore::Loading::now, clock);
            AffiliateRepositoryImplementation repository(fileStore);
            ASSERT_EQ(repository.accounts(), QList<AffiliateAccount>{mine});

            replaceFile(fileWith({mine, theirs}));
            c.edit(repository);
            clock.advance(1s);
            EXPECT_TRUE(fileStore.synchronize());

            FileCloudStore reread(path);
            EXPECT_EQ(AffiliateRepositoryImplementation(reread).accounts(), c.stored);
            EXPECT_TRUE(test::waitUntil([&] { return repository.accounts() == c.stored; }));
        }
    }
    EXPECT_TRUE(log->errors.empty());
}

}  // namespace

#include "TessalineKit/account/domain_repository_implementation.h"
#include "kit/support/auth_repository_double.h"
#include "kit/support/list_service_repository.h"

#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/user_default_storage.h"
#include "kit/services/fake_shortener_service.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

using Operation = FakeShortenerService::Operation;
using FakeServicePtr = std::shared_ptr<FakeShortenerService>;

const QString selectedKey = QStringLiteral("selected-domain.id");

class DomainsAuthRepository : public test::AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return account_.has_value(); }
    void assignAccount(std::optional<Account> account) {
        account_ = std::move(account);
        Q_EMIT accountChanged(account_);
    }
    QCoro::Task<QString> getToken() override { throw AuthError(AuthError::noSession); }

private:
    std::optional<Account> account_;
};

using FakeServiceRepository = test::ListServiceRepository;

// A domain of `serviceID`; its id is "<serviceID>-<name>" unless given.
Domain listedDomain(const QString &serviceID, const QString &name, std::optional<QString> displayName = std::nullopt,
                    std::optional<QString> id = std::nullopt) {
    return Domain(id.value_or(serviceID + '-' + name), name, DomainFeatures(15), serviceID, std::nullopt,
                  std::move(displayName));
}

// "<serviceID>:<shown name>" of each domain, in order.
QStringList shown(const QList<Domain> &domains) {
    QStringList out;
    for (const Domain &d : domains) out << d.serviceID() + ':' + d.description();
    return out;
}

std::optional<QString> idOf(const std::optional<Domain> &d) {
    if (!d) return std::nullopt;
    return d->id();
}

class DomainRepositoryTest : public testing::Test {
protected:
    void SetUp() override { setSharedDefaults(&defaults); }
    void TearDown() override {
        repo.reset();
        setSharedDefaults(nullptr);
    }

    // A service that already publishes `domains` and publishes them again
    // on every refresh.
    static FakeServicePtr service(const QString &id, QList<Domain> domains = {}) {
        auto s = std::make_shared<FakeShortenerService>(id, id.toUpper());
        s->remoteDomains = domains;
        s->publishDomains(std::move(domains));
        return s;
    }

    DomainRepositoryImplementation &make(QList<ShortenerServicePtr> services) {
        serviceRepo = std::make_shared<FakeServiceRepository>(std::move(services));
        repo = std::make_unique<DomainRepositoryImplementation>(serviceRepo, &authState);
        return *repo;
    }

    // Runs the rebuilds the services' publications queued.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    static std::optional<QByteArray> storedData() { return sharedDefaults().data(selectedKey); }
    static void storeID(const QString &id) { UserDefaultStorage<QString>(selectedKey).setValue(id); }

    platform::MemoryDefaultsSuite defaults;
    DomainsAuthRepository auth;
    AuthState authState{&auth};
    std::shared_ptr<FakeServiceRepository> serviceRepo;
    std::unique_ptr<DomainRepositoryImplementation> repo;
};

struct PublishingService {
    QString id;
    QList<Domain> domains;
};

TEST_F(DomainRepositoryTest, MergedListOrder) {
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");   // U+1F600, a surrogate pair in UTF-16
    const QString fullwidth = QString::fromUtf8("\xEF\xBC\x81");  // U+FF01
    const QString decomposed = QString::fromUtf8("e\xCC\x81x");   // e + combining acute, x
    const QString precomposed = QString::fromUtf8(
        "\xC3\xA9"
        "a");  // U+00E9, a
    const struct {
        const char *what;
        QList<PublishingService> services;
        QStringList expected;
    } cases[] = {
        {"link service first whatever the names and the service order",
         {{"b", {listedDomain("b", "Alpha")}},
          {"tessaline", {listedDomain("tessaline", "zeta"), listedDomain("tessaline", "Beta")}}},
         {"tessaline:Beta", "tessaline:zeta", "b:Alpha"}},
        {"upper case before lower case",
         {{"b", {listedDomain("b", "banana"), listedDomain("b", "Cherry"), listedDomain("b", "apple")}}},
         {"b:Cherry", "b:apple", "b:banana"}},
        {"display name over name, an empty one first",
         {{"b",
           {listedDomain("b", "aaa"), listedDomain("b", "zzz", ""), listedDomain("b", "a.example", "Zed"),
            listedDomain("b", "b.example")}}},
         {"b:", "b:Zed", "b:aaa", "b:b.example"}},
        {"equal names keep the services' order and duplicates stay",
         {{"c", {listedDomain("c", "same")}},
          {"b", {listedDomain("b", "same", std::nullopt, "dup"), listedDomain("b", "same", std::nullopt, "dup")}}},
         {"c:same", "b:same", "b:same"}},
        {"canonical form before comparing",
         {{"b", {listedDomain("b", decomposed), listedDomain("b", precomposed)}}},
         {"b:" + precomposed, "b:" + decomposed}},
        {"scalar values, not UTF-16 units",
         {{"b", {listedDomain("b", grin), listedDomain("b", fullwidth)}}},
         {"b:" + fullwidth, "b:" + grin}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<ShortenerServicePtr> services;
        for (const auto &s : c.services) services.append(service(s.id, s.domains));
        auto &r = make(services);
        EXPECT_EQ(shown(r.domains()), c.expected);
        settle();  // the rebuild after the first refresh
        EXPECT_EQ(shown(r.domains()), c.expected);
        EXPECT_EQ(shown(r.domainsPublisher().value()), c.expected);
    }
}

TEST_F(DomainRepositoryTest, DefaultIsTheLinkServicesFirstDomainAndIsNotStored) {
    auto &r = make({service("b", {listedDomain("b", "Aaa")}),
                    service("tessaline", {listedDomain("tessaline", "zulu"), listedDomain("tessaline", "alpha")})});
    // The service's own order, not the sorted one.
    EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-zulu");
    settle();
    EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-zulu");
    EXPECT_FALSE(storedData().has_value());
}

TEST_F(DomainRepositoryTest, StoredIDSelectsItsDomainInTheServicesOwnOrder) {
    storeID("shared");
    auto &r = make({service("tessaline", {listedDomain("tessaline", "t1")}),
                    service("b", {listedDomain("b", "zzz", std::nullopt, "shared")}),
                    service("c", {listedDomain("c", "aaa", std::nullopt, "shared")})});
    // The first service's domain, although the merged list puts c's first.
    EXPECT_EQ(r.defaultDomain()->serviceID(), "b");
    settle();
    EXPECT_EQ(r.defaultDomain()->serviceID(), "b");
}

TEST_F(DomainRepositoryTest, UnusableStoredValueFallsBackAndStaysStored) {
    const struct {
        const char *what;
        QByteArray data;
    } cases[] = {
        {"not JSON", "selected"},
        {"not a string", "42"},
        {"names no current domain", "\"b-deleted\""},
        {"differs only in case", "\"B-BETA\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setData(selectedKey, c.data);
        auto &r =
            make({service("tessaline", {listedDomain("tessaline", "t1")}), service("b", {listedDomain("b", "beta")})});
        EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-t1");
        settle();
        EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-t1");
        EXPECT_EQ(storedData(), c.data);
    }
}

TEST_F(DomainRepositoryTest, ChoiceWhoseServicePublishesLaterIsRestored) {
    storeID("b-beta");
    const auto b = service("b");
    auto &r = make({service("tessaline", {listedDomain("tessaline", "t1")}), b});
    std::vector<std::optional<QString>> published;
    r.defaultDomainPublisher().subscribe(nullptr,
                                         [&](const std::optional<Domain> &d) { published.push_back(idOf(d)); });

    settle();  // rebuilds while b has no domains
    EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-t1");
    EXPECT_EQ(UserDefaultStorage<QString>(selectedKey).value(), "b-beta");
    // Every rebuild publishes the default, changed or not.
    EXPECT_GE(published.size(), 2u);

    b->publishDomains({listedDomain("b", "beta")});
    settle();
    EXPECT_EQ(idOf(r.defaultDomain()), "b-beta");
    EXPECT_EQ(published.back(), "b-beta");
}

TEST_F(DomainRepositoryTest, ChosenDefaultIsPublishedThenStored) {
    const QList<ShortenerServicePtr> services{service("tessaline", {listedDomain("tessaline", "t1")}),
                                              service("b", {listedDomain("b", "beta")})};
    auto &r = make(services);
    settle();
    std::vector<std::pair<std::optional<QString>, std::optional<QByteArray>>> seen;
    r.defaultDomainPublisher().subscribe(
        nullptr, [&](const std::optional<Domain> &d) { seen.emplace_back(idOf(d), storedData()); });
    int notifications = 0;
    QObject::connect(&r, &DomainRepository::defaultDomainChanged, [&] { ++notifications; });

    r.setDefaultDomain(listedDomain("b", "beta"));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, "b-beta");
    EXPECT_FALSE(seen[1].second.has_value());  // not yet stored while it is delivered
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(storedData(), QByteArray("\"b-beta\""));

    // A later launch restores it.
    auto &next = make(services);
    EXPECT_EQ(idOf(next.defaultDomain()), "b-beta");
}

TEST_F(DomainRepositoryTest, WithoutAnyDomainTheDefaultIsAbsentUntilOneArrives) {
    const struct {
        const char *what;
        bool linkServiceListed;
    } cases[] = {{"no link service", false}, {"link service without domains", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto link = service("tessaline");
        auto &r = make(c.linkServiceListed ? QList<ShortenerServicePtr>{link} : QList<ShortenerServicePtr>{});
        EXPECT_FALSE(r.defaultDomain().has_value());
        settle();
        EXPECT_FALSE(r.defaultDomain().has_value());
        EXPECT_TRUE(r.domains().isEmpty());
        syncWait(r.refreshDomains());

        link->remoteDomains = {listedDomain("tessaline", "t1")};
        if (c.linkServiceListed)
            link->publishDomains(link->remoteDomains);
        else
            serviceRepo->setServices({link});  // its refresh publishes
        settle();
        EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-t1");
        EXPECT_FALSE(storedData().has_value());
    }
}

TEST_F(DomainRepositoryTest, WithoutLinkServiceDomainsAnyDomainIsTheDefault) {
    auto &r = make({service("tessaline"), service("b", {listedDomain("b", "zeta"), listedDomain("b", "alpha")})});
    EXPECT_EQ(idOf(r.defaultDomain()), "b-zeta");
    settle();
    EXPECT_EQ(idOf(r.defaultDomain()), "b-zeta");
}

TEST_F(DomainRepositoryTest, DepartedServiceLosesItsDomainsAtTheEndOfTheRefresh) {
    const auto link = service("tessaline", {listedDomain("tessaline", "t1")});
    const auto b = service("b", {listedDomain("b", "beta")});
    auto &r = make({link, b});
    settle();
    r.setDefaultDomain(listedDomain("b", "beta"));

    // Nothing publishes after b leaves, so only the refresh's clean-up
    // removes its domains; the default is left for the next rebuild.
    link->setOffered(Operation::refreshDomains, false);
    serviceRepo->setServices({link});
    settle();
    EXPECT_EQ(shown(r.domains()), QStringList{"tessaline:t1"});
    EXPECT_EQ(idOf(r.defaultDomain()), "b-beta");

    // A service that joins without publishing again still gets its domains
    // listed by the next rebuild, here caused by b coming back.
    const auto quiet = service("c", {listedDomain("c", "gamma")});
    quiet->setOffered(Operation::refreshDomains, false);
    serviceRepo->setServices({link, b, quiet});
    settle();
    EXPECT_EQ(shown(r.domains()), (QStringList{"tessaline:t1", "b:beta", "c:gamma"}));
    EXPECT_EQ(idOf(r.defaultDomain()), "b-beta");
}

TEST_F(DomainRepositoryTest, StoredChoiceOutlivesItsServiceBeingAway) {
    const auto link = service("tessaline", {listedDomain("tessaline", "t1")});
    const auto b = service("b", {listedDomain("b", "beta")});
    auto &r = make({link, b});
    settle();
    r.setDefaultDomain(listedDomain("b", "beta"));

    serviceRepo->setServices({link});  // the link service's refresh rebuilds
    settle();
    EXPECT_EQ(idOf(r.defaultDomain()), "tessaline-t1");
    EXPECT_EQ(storedData(), QByteArray("\"b-beta\""));

    serviceRepo->setServices({link, b});
    settle();
    EXPECT_EQ(idOf(r.defaultDomain()), "b-beta");
}

TEST_F(DomainRepositoryTest, AuthenticatedRequiredOnlyForLinkServiceDomainsWhileSignedOut) {
    auto &r =
        make({service("tessaline", {listedDomain("tessaline", "t1")}), service("b", {listedDomain("b", "beta")})});
    const struct {
        bool signedIn;
        Domain target;
        bool expected;
    } cases[] = {
        {false, listedDomain("tessaline", "t1"), true},
        {false, listedDomain("b", "beta"), false},
        {true, listedDomain("tessaline", "t1"), false},
        {true, listedDomain("b", "beta"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "signed in " << c.signedIn << ", " << c.target.id().toStdString());
        if (c.signedIn != authState.isAuthenticated()) {
            auth.assignAccount(c.signedIn ? std::optional<Account>(Account("u1", "u@example.test", QDateTime(),
                                                                           std::nullopt, std::nullopt))
                                          : std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return authState.isAuthenticated() == c.signedIn; }));
        }
        EXPECT_EQ(r.authenticatedRequired(c.target), c.expected);
    }
}

TEST_F(DomainRepositoryTest, RefreshDropsFailuresAndRunsServicesAtOnce) {
    MessageTrap trap;  // a dropped failure is not even logged as a warning
    const auto link = service("tessaline", {listedDomain("tessaline", "t1")});
    const auto b = service("b", {listedDomain("b", "beta")});
    auto &r = make({link, b});
    settle();
    const QStringList before = shown(r.domains());

    // Every service fails: the refresh still returns and nothing changes.
    link->remoteDomains = {listedDomain("tessaline", "t2")};
    b->remoteDomains = {listedDomain("b", "gamma")};
    link->failNext(Operation::refreshDomains, std::make_exception_ptr(GenericError()));
    b->failNext(Operation::refreshDomains, std::make_exception_ptr(GenericError()));
    syncWait(r.refreshDomains());
    settle();
    EXPECT_EQ(shown(r.domains()), before);

    // One failing does not stop the other, and a slow one does not hold up
    // the start of the next.
    link->pause(Operation::refreshDomains);
    link->failNext(Operation::refreshDomains, std::make_exception_ptr(GenericError()));
    const int bCalls = b->callCount(Operation::refreshDomains);
    auto refresh = r.refreshDomains();
    EXPECT_EQ(b->callCount(Operation::refreshDomains), bCalls + 1);
    link->resume(Operation::refreshDomains);
    syncWait(std::move(refresh));
    settle();
    EXPECT_EQ(shown(r.domains()), (QStringList{"tessaline:t1", "b:gamma"}));
}

TEST_F(DomainRepositoryTest, FollowsOnlyTheCurrentServicesAndNothingAfterDestruction) {
    const auto link = service("tessaline", {listedDomain("tessaline", "t1")});
    const auto b = service("b", {listedDomain("b", "beta")});
    const std::size_t own = b->domainsPublisher().subscriberCount();
    make({link, b});
    serviceRepo->setServices({link, b});
    serviceRepo->setServices({link, b});
    settle();
    EXPECT_EQ(b->domainsPublisher().subscriberCount(), own + 1);

    // A refresh still waiting and a rebuild still queued when the repository
    // goes away do nothing afterwards.
    b->pause(Operation::refreshDomains);
    serviceRepo->setServices({link, b});
    link->publishDomains({listedDomain("tessaline", "t2")});
    repo.reset();
    b->resume(Operation::refreshDomains);
    link->publishDomains({listedDomain("tessaline", "t3")});
    settle();
    EXPECT_EQ(b->domainsPublisher().subscriberCount(), own);
}

}  // namespace

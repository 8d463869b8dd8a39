#pragma once

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "kit/support/fixed_domain_repository.h"
#include "kit/support/fixed_link_repository.h"
#include "platform/clipboard/memory_clipboard.h"
#include "support/recording_analytics.h"
#include "uikit/settle_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>

namespace tessa::test {

// A long address to shorten.
inline const QString validURL = QStringLiteral("https://example.com/a/long/path");

inline Domain linkDomain(const QString &name, DomainFeatures features, const QString &serviceID) {
    return Domain(QStringLiteral("id-") + name, name, features, serviceID, std::nullopt, std::nullopt);
}

// The link service's domain (needs an account), a domain of another service
// with slug and tags, one with tags only and one with neither.
inline const Domain &serviceDomain() {
    static const Domain d = linkDomain(
        "tess.example", DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags}), "tessaline");
    return d;
}
inline const Domain &slugAndTagsDomain() {
    static const Domain d = linkDomain(
        "brand.example", DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags}), "bitly-1");
    return d;
}
inline const Domain &tagsDomain() {
    static const Domain d = linkDomain("bit.example", DomainFeatures::tags, "bitly-1");
    return d;
}
inline const Domain &plainDomain() {
    static const Domain d = linkDomain("is.example", DomainFeatures(0), "isgd");
    return d;
}

// Links on the link service need an account while nobody is signed in.
class AccountDomainRepository : public FixedDomainRepository {
public:
    AccountDomainRepository(QList<Domain> domains, const AuthRepository &auth)
        : FixedDomainRepository(std::move(domains)), auth_(auth) {}
    bool authenticatedRequired(const Domain &domain) const override {
        return domain.serviceID() == QLatin1String("tessaline") && !auth_.account();
    }

private:
    const AuthRepository &auth_;
};

// Records every creation request; answers through `respond` (which may
// throw), after release() when `gated` is set.
class GatedLinkRepository : public FixedLinkRepository {
public:
    QList<CreateLinkRequest> requests;
    bool gated = false;
    std::function<ShortLink(const CreateLinkRequest &)> respond = [](const CreateLinkRequest &request) {
        return ShortLink(QStringLiteral("new"), QUrl(QStringLiteral("https://") + request.domain().name() + "/abc"),
                         QUrl(request.destinationURL()), request.domain(), QStringLiteral("abc"),
                         QDateTime::currentDateTimeUtc(), {}, std::nullopt, std::nullopt);
    };

    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override {
        requests.append(request);
        if (gated) co_await qCoro(&gate_, &SignalSubject::sent);
        co_return respond(request);
    }
    // Lets every waiting creation answer.
    void release() { gate_.send(); }

private:
    SignalSubject gate_;
};

// A container over doubles for the screens: the account, the domains (the
// first is the default), `Links` for the links, the services (none unless
// given), an in-memory clipboard, and recorded usage events.
template <class Links> struct ScreenFixture {
    ScreenFixture(QList<Domain> domainList, std::shared_ptr<ServicesRepositoryStub> servicesStub)
        : auth(std::make_shared<AuthRepositoryStub>()),
          services(std::move(servicesStub)),
          domains(std::make_shared<AccountDomainRepository>(std::move(domainList), *auth)),
          links(std::make_shared<Links>()),
          validator(std::make_shared<LinkValidator>(domains)),
          pasteboard(std::make_shared<PasteboardProvider>(validator, &clipboard)),
          container(auth, services, domains, links, pasteboard, validator, nullptr, nullptr, nullptr, nullptr),
          analytics(std::make_shared<RecordingAnalytics>()) {
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~ScreenFixture() { Analytics::resetForTesting(); }

    platform::MemoryClipboard clipboard;
    std::shared_ptr<AuthRepositoryStub> auth;
    std::shared_ptr<ServicesRepositoryStub> services;
    std::shared_ptr<AccountDomainRepository> domains;
    std::shared_ptr<Links> links;
    std::shared_ptr<LinkValidator> validator;
    std::shared_ptr<PasteboardProvider> pasteboard;
    DependencyContainer container;
    std::shared_ptr<RecordingAnalytics> analytics;
};

// The link screens' container: creation gated, no services.
struct LinksFixture : ScreenFixture<GatedLinkRepository> {
    explicit LinksFixture(QList<Domain> domainList = {serviceDomain(), slugAndTagsDomain(), tagsDomain(),
                                                      plainDomain()})
        : ScreenFixture(std::move(domainList), nullptr) {}

    void signIn() { auth->setAccount(Account("user", "a@b.example", QDateTime::currentDateTimeUtc(), "A", "B")); }
    void signOut() { auth->setAccount(std::nullopt); }
};

}  // namespace tessa::test

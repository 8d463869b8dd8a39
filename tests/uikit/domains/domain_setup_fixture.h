#pragma once

#include "TessalineKit/account/router.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "TessalineKit/services/service_errors.h"
#include "support/recording_url_opener.h"
#include "uikit/links/links_fixture.h"

#include <QCoro/QCoroSignal>

#include <exception>
#include <functional>
#include <memory>

namespace tessa::test::domains {

inline DNSRecord dnsRecord(const QString &type, std::optional<QString> subdomain, const QString &value) {
    return DNSRecord(DNSRecord::Name(QStringLiteral("custom.example"), std::move(subdomain)), type, value);
}

// A custom domain with its redirect and records (none: no custom metadata).
inline Domain customDomain(const QString &id, const QString &name, std::optional<QString> redirect,
                           std::optional<QList<DNSRecord>> records = QList<DNSRecord>{},
                           std::optional<QString> displayName = std::nullopt) {
    std::optional<CustomDomainMetadata> metadata;
    if (records)
        metadata = CustomDomainMetadata(std::move(redirect), CustomDomainMetadata::Status::pending, *records, {});
    return Domain(id, name, DomainFeatures::customSlug, QStringLiteral("tessaline"), metadata, displayName);
}

// The domain with another redirect, as the service answers a change.
inline Domain withRedirect(const Domain &domain, std::optional<QString> redirect) {
    const CustomDomainMetadata &m = *domain.customMetadata();
    return Domain(domain.id(), domain.name(), domain.features(), domain.serviceID(),
                  CustomDomainMetadata(std::move(redirect), m.status(), m.dnsRecords(), m.verificationErrors()),
                  domain.displayName());
}

// Custom domains in memory. Every call is recorded; with `gated` set a call
// waits for release(). A failure set for a call is thrown instead of its
// answer. Changes replace the domain in the published list, as the link
// service does.
class ScriptedDomainService : public CustomDomainService {
public:
    QList<Domain> customDomains() const override {
        QList<Domain> out;
        for (const Domain &d : list_.value())
            if (d.customMetadata()) out << d;
        return out;
    }
    Publisher<QList<Domain>> &customDomainsPublisher() override { return list_; }
    void publish(QList<Domain> domains) { list_.set(std::move(domains)); }

    QCoro::Task<Domain> createDomain(QString name) override {
        calls << "create " + name;
        co_await wait();
        if (createFailure) std::rethrow_exception(createFailure);
        const Domain created = customDomain(QStringLiteral("created-") + name, name, std::nullopt, createdRecords);
        co_return created;
    }
    QCoro::Task<Domain> updateDomain(Domain domain, QString redirectURL) override {
        calls << "update " + domain.id() + " " + redirectURL;
        co_await wait();
        if (updateFailure) std::rethrow_exception(updateFailure);
        // The service keeps an empty address as no redirect.
        const Domain updated =
            withRedirect(domain, redirectURL.isEmpty() ? std::nullopt : std::optional<QString>(redirectURL));
        QList<Domain> list = list_.value();
        for (Domain &d : list)
            if (d.id() == updated.id()) d = updated;
        list_.set(list);
        co_return updated;
    }
    QCoro::Task<> deleteDomain(Domain domain) override {
        calls << "delete " + domain.id();
        co_await wait();
        if (deleteFailure) std::rethrow_exception(deleteFailure);
        QList<Domain> list = list_.value();
        list.removeIf([&](const Domain &d) { return d.id() == domain.id(); });
        list_.set(list);
    }
    QCoro::Task<> refreshDomains() override {
        calls << QStringLiteral("refresh");
        co_await wait();
        if (refreshFailure) std::rethrow_exception(refreshFailure);
    }

    // Lets every waiting call answer.
    void release() { gate_.send(); }

    QStringList calls;
    bool gated = false;
    std::exception_ptr createFailure;
    std::exception_ptr updateFailure;
    std::exception_ptr refreshFailure;
    std::exception_ptr deleteFailure;
    QList<DNSRecord> createdRecords{
        dnsRecord("CNAME", QStringLiteral("go"), QStringLiteral("cname.tessaline.example"))};

private:
    QCoro::Task<> wait() {
        if (gated) co_await qCoro(&gate_, &SignalSubject::sent);
    }

    Published<QList<Domain>> list_;
    SignalSubject gate_;
};

// The screens' container over the scripted service, an in-memory clipboard,
// a fake clock for the copy confirmations, a recording browser and the
// recorded usage events.
struct DomainSetupFixture {
    DomainSetupFixture()
        : service(std::make_shared<ScriptedDomainService>()),
          screens({}, std::make_shared<ServicesRepositoryStub>()),
          opener(std::make_shared<RecordingUrlOpener>()) {
        screens.services->setCustomDomainsService(service);
        AppStores stores;
        stores.clock = &clock;
        screens.container.setAppStores(std::move(stores));
        URLOpener::setPlatformOpener(opener);
    }
    ~DomainSetupFixture() { URLOpener::setPlatformOpener(nullptr); }

    DependencyContainer &container() { return screens.container; }
    QStringList &events() { return screens.analytics->described; }

    FakeClock clock;
    std::shared_ptr<ScriptedDomainService> service;
    ScreenFixture<GatedLinkRepository> screens;
    std::shared_ptr<RecordingUrlOpener> opener;
};

}  // namespace tessa::test::domains

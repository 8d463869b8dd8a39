#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/account.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "support/recording_analytics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tessa::test {

// Lets queued deliveries and resumed tasks run.
inline void settleDomainEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A custom domain of the link service; without `status`, one the service
// has told nothing about yet (no metadata).
inline Domain customDomain(const QString &id, const QString &name,
                           std::optional<CustomDomainMetadata::Status> status = CustomDomainMetadata::Status::pending,
                           QStringList verificationErrors = {}, std::optional<QString> displayName = std::nullopt) {
    std::optional<CustomDomainMetadata> metadata;
    if (status)
        metadata = CustomDomainMetadata(std::nullopt, *status,
                                        {DNSRecord(DNSRecord::Name(name, std::nullopt), "A", "192.0.2.1")},
                                        std::move(verificationErrors));
    return Domain(id, name, DomainFeatures::customSlug, "tessaline", std::move(metadata), std::move(displayName));
}

// One of the service's own domains, which its whole list also holds.
inline Domain sharedDomain() {
    return Domain("shared", "tessa.example", DomainFeatures::customSlug, "tessaline", std::nullopt, std::nullopt);
}

// The custom-domain service as the link service keeps it: the published
// value is the whole domain list, `customDomains()` the part with custom
// data. Each operation is recorded ("delete <id>", "refresh"), waits for
// release() while `hold` is set, then throws `nextError` (once) or does
// its work.
class FakeCustomDomainService : public CustomDomainService {
public:
    explicit FakeCustomDomainService(QList<Domain> domains = {}) { all_.set(std::move(domains)); }

    QList<Domain> customDomains() const override {
        QList<Domain> out;
        for (const Domain &d : all_.value())
            if (d.customMetadata()) out << d;
        return out;
    }
    Publisher<QList<Domain>> &customDomainsPublisher() override { return all_; }
    void publish(QList<Domain> domains) { all_.set(std::move(domains)); }

    QCoro::Task<Domain> createDomain(QString name) override {
        co_await step("create " + name);
        Domain made = customDomain("new-" + name, name);
        QList<Domain> all = all_.value();
        all << made;
        publish(std::move(all));
        co_return made;
    }
    QCoro::Task<Domain> updateDomain(Domain domain, QString redirectURL) override {
        co_await step("redirect " + domain.id() + " " + redirectURL);
        co_return domain;
    }
    QCoro::Task<> deleteDomain(Domain domain) override {
        co_await step("delete " + domain.id());
        QList<Domain> rest = all_.value();
        rest.removeIf([&](const Domain &d) { return d.id() == domain.id(); });
        publish(std::move(rest));
    }
    QCoro::Task<> refreshDomains() override { co_await step("refresh"); }

    void release() {
        gate_.send();
        settleDomainEvents();
    }

    QStringList calls;
    bool hold = false;
    std::exception_ptr nextError;

private:
    QCoro::Task<> step(QString call) {
        calls << call;
        if (hold) co_await qCoro(&gate_, &SignalSubject::sent);
        if (nextError) std::rethrow_exception(std::exchange(nextError, nullptr));
    }

    Published<QList<Domain>> all_;
    SignalSubject gate_;
};

// The container of the domain screens: a signed-out account, the fake
// custom-domain service over `domains`, and recorded usage events.
struct DomainsFixture {
    explicit DomainsFixture(QList<Domain> domains = {})
        : auth(std::make_shared<AuthRepositoryStub>()),
          services(std::make_shared<ServicesRepositoryStub>()),
          service(std::make_shared<FakeCustomDomainService>(std::move(domains))),
          container(auth, services, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
          analytics(std::make_shared<RecordingAnalytics>()) {
        services->setCustomDomainsService(service);
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~DomainsFixture() { Analytics::resetForTesting(); }

    void signIn() { auth->setAccount(Account("user", "a@b.example", QDateTime::currentDateTimeUtc(), "A", "B")); }

    std::shared_ptr<AuthRepositoryStub> auth;
    std::shared_ptr<ServicesRepositoryStub> services;
    std::shared_ptr<FakeCustomDomainService> service;
    DependencyContainer container;
    std::shared_ptr<RecordingAnalytics> analytics;
};

}  // namespace tessa::test

#pragma once

#include "TessalineKit/account/domain_repository.h"

namespace tessa::test {

// A domain repository over a list the test sets; the default is the first
// domain unless chosen.
class FixedDomainRepository : public DomainRepository {
public:
    explicit FixedDomainRepository(QList<Domain> domains = {}) { setDomains(std::move(domains)); }

    QList<Domain> domains() const override {
        ++reads;
        return domains_.value();
    }
    Publisher<QList<Domain>> &domainsPublisher() override { return domains_; }
    std::optional<Domain> defaultDomain() const override { return default_.value(); }
    void setDefaultDomain(Domain domain) override {
        default_.set(std::move(domain));
        emit defaultDomainChanged();
    }
    Publisher<std::optional<Domain>> &defaultDomainPublisher() override { return default_; }
    bool authenticatedRequired(const Domain &domain) const override { return signInRequired.contains(domain.id()); }
    QCoro::Task<> refreshDomains() override { co_return; }

    void setDomains(QList<Domain> domains) {
        std::optional<Domain> first;
        if (!domains.isEmpty()) first = domains.first();
        domains_.set(std::move(domains));
        emit domainsChanged();
        if (!default_.value()) default_.set(first);
    }

    mutable int reads = 0;
    // Ids of the domains that need a signed-in account.
    QStringList signInRequired;

private:
    Published<QList<Domain>> domains_;
    Published<std::optional<Domain>> default_;
};

}  // namespace tessa::test

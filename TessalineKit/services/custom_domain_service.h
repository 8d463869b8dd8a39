#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/model/domain.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

namespace tessa {

// Custom domains: hosts the user owns that the link service serves once
// their DNS records are published. The custom-domain screens list, add,
// change and remove them through this interface.
//
// A custom domain is a Domain whose customMetadata is present. The
// implementer keeps them in one domain list beside its other domains.
class CustomDomainService {
public:
    virtual ~CustomDomainService() = default;

    // The custom domains known now, in list order.
    virtual QList<Domain> customDomains() const = 0;
    // Every change of the whole domain list, unfiltered (shared domains
    // included): subscribers keep the entries with customMetadata themselves.
    virtual Publisher<QList<Domain>> &customDomainsPublisher() = 0;

    // Adds a custom domain for the host name and returns it once the backend
    // has it ready (or has stopped being asked).
    virtual QCoro::Task<Domain> createDomain(QString name) = 0;
    // Sets the address the bare domain redirects to; returns the changed domain.
    virtual QCoro::Task<Domain> updateDomain(Domain domain, QString redirectURL) = 0;
    virtual QCoro::Task<> deleteDomain(Domain domain) = 0;
    // Reloads the domain list from the backend.
    virtual QCoro::Task<> refreshDomains() = 0;
};

}  // namespace tessa

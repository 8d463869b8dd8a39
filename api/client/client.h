#pragma once

#include "api/operations/analytics_operations.h"
#include "api/operations/claim_operations.h"
#include "api/operations/domain_operations.h"
#include "api/operations/link_operations.h"
#include "api/operations/tag_operations.h"
#include "platform/openapi/universal_client.h"

#include <QCoro/QCoroTask>

namespace tessa::api {

// The link service's operations. Each call returns the documented case of the
// answer, or undocumented for any other status, and throws
// platform::openapi::ClientError when no answer could be sent or read.
class APIProtocol {
public:
    virtual ~APIProtocol() = default;
    virtual QCoro::Task<operations::getLinkHistory::Output> getLinkHistory(operations::getLinkHistory::Input input) = 0;
    virtual QCoro::Task<operations::createLink::Output> createLink(operations::createLink::Input input) = 0;
    virtual QCoro::Task<operations::updateLink::Output> updateLink(operations::updateLink::Input input) = 0;
    virtual QCoro::Task<operations::deleteLink::Output> deleteLink(operations::deleteLink::Input input) = 0;
    virtual QCoro::Task<operations::claimLegacyLinks::Output> claimLegacyLinks(
        operations::claimLegacyLinks::Input input) = 0;
    virtual QCoro::Task<operations::getLinkAnalytics::Output> getLinkAnalytics(
        operations::getLinkAnalytics::Input input) = 0;
    virtual QCoro::Task<operations::getTags::Output> getTags(operations::getTags::Input input) = 0;
    virtual QCoro::Task<operations::removeTag::Output> removeTag(operations::removeTag::Input input) = 0;
    virtual QCoro::Task<operations::getAccountPortal::Output> getAccountPortal(
        operations::getAccountPortal::Input input) = 0;
    virtual QCoro::Task<operations::getDomains::Output> getDomains(operations::getDomains::Input input) = 0;
    virtual QCoro::Task<operations::createDomain::Output> createDomain(operations::createDomain::Input input) = 0;
    virtual QCoro::Task<operations::getDomain::Output> getDomain(operations::getDomain::Input input) = 0;
    virtual QCoro::Task<operations::updateDomain::Output> updateDomain(operations::updateDomain::Input input) = 0;
    virtual QCoro::Task<operations::deleteDomain::Output> deleteDomain(operations::deleteDomain::Input input) = 0;
};

// The typed client. A value: copies share the transport and middlewares, and
// a call does not need the Client it was made on to stay alive.
class Client : public APIProtocol {
public:
    Client(QUrl serverURL, platform::openapi::Configuration configuration,
           std::shared_ptr<platform::openapi::ClientTransport> transport,
           QList<std::shared_ptr<platform::openapi::ClientMiddleware>> middlewares = {});

    const platform::openapi::UniversalClient &client() const { return client_; }

    QCoro::Task<operations::getLinkHistory::Output> getLinkHistory(operations::getLinkHistory::Input input) override;
    QCoro::Task<operations::createLink::Output> createLink(operations::createLink::Input input) override;
    QCoro::Task<operations::updateLink::Output> updateLink(operations::updateLink::Input input) override;
    QCoro::Task<operations::deleteLink::Output> deleteLink(operations::deleteLink::Input input) override;
    QCoro::Task<operations::claimLegacyLinks::Output> claimLegacyLinks(
        operations::claimLegacyLinks::Input input) override;
    QCoro::Task<operations::getLinkAnalytics::Output> getLinkAnalytics(
        operations::getLinkAnalytics::Input input) override;
    QCoro::Task<operations::getTags::Output> getTags(operations::getTags::Input input) override;
    QCoro::Task<operations::removeTag::Output> removeTag(operations::removeTag::Input input) override;
    QCoro::Task<operations::getAccountPortal::Output> getAccountPortal(
        operations::getAccountPortal::Input input) override;
    QCoro::Task<operations::getDomains::Output> getDomains(operations::getDomains::Input input) override;
    QCoro::Task<operations::createDomain::Output> createDomain(operations::createDomain::Input input) override;
    QCoro::Task<operations::getDomain::Output> getDomain(operations::getDomain::Input input) override;
    QCoro::Task<operations::updateDomain::Output> updateDomain(operations::updateDomain::Input input) override;
    QCoro::Task<operations::deleteDomain::Output> deleteDomain(operations::deleteDomain::Input input) override;

private:
    platform::openapi::UniversalClient client_;
};

}  // namespace tessa::api

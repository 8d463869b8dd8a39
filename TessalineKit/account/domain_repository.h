#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/model/domain.h"

#include <QList>
#include <QObject>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {

// The short-link domains of all shortening services, merged into one
// ordered list, and the default domain a new link gets when nobody chooses
// one (remembered across launches by its identifier).
//
// `domains` and `defaultDomain` are published values: a subscriber gets the
// current value at once and then every later one, in order. The default is
// absent only while no service offers any domain at all; callers that need
// one report that instead of shortening.
class DomainRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tessa::Domain> domains READ domains NOTIFY domainsChanged)
public:
    using QObject::QObject;
    ~DomainRepository() override = default;

    // The current list; synchronous, never fails, no side effect.
    virtual QList<Domain> domains() const = 0;
    virtual Publisher<QList<Domain>> &domainsPublisher() = 0;

    virtual std::optional<Domain> defaultDomain() const = 0;
    // The user's choice of default domain; remembered across launches.
    virtual void setDefaultDomain(Domain domain) = 0;
    virtual Publisher<std::optional<Domain>> &defaultDomainPublisher() = 0;

    // True when links on that domain need a signed-in user.
    virtual bool authenticatedRequired(const Domain &domain) const = 0;
    // Asks every service to reload its domains.
    virtual QCoro::Task<> refreshDomains() = 0;

signals:
    void domainsChanged();
    void defaultDomainChanged();
};

}  // namespace tessa

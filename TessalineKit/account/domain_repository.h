#pragma once

#include "TessalineKit/model/domain.h"

#include <QList>
#include <QObject>

namespace tessa {

// The domains of all shortening services, merged.
class DomainRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tessa::Domain> domains READ domains NOTIFY domainsChanged)
public:
    using QObject::QObject;

    // The current list; synchronous, never fails, no side effect.
    virtual QList<Domain> domains() const = 0;

signals:
    void domainsChanged();
};

}  // namespace tessa

#pragma once

#include "TessalineKit/model/domain.h"

#include <QList>
#include <QObject>

namespace tessa {

// The domains of all shortening services, merged.
class DomainRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current list; synchronous, never fails, no side effect.
    virtual QList<Domain> domains() const = 0;

signals:
    void domainsChanged();
};

}  // namespace tessa

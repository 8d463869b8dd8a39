#pragma once

#include <QObject>

namespace tessa {

// The link repository: merged history, tags, link creation, editing,
// deletion and analytics over all services. One per process, reached
// through the DependencyContainer.
class LinkRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkRepository() override = default;
};

}  // namespace tessa

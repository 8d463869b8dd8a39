#pragma once

#include <QObject>

namespace tessa {

// Carries the previous generation's data over into this system's stores,
// each step once per installation.
class LegacyMigrationRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LegacyMigrationRepository() override = default;

    // Starts the steps and returns at once; steps that already ran only log.
    virtual void runMigration() = 0;
};

}  // namespace tessa

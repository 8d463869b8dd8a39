#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/model/localized_error.h"

#include <QString>

namespace tessa {

// A configuration operation of another configuration kind was called. It is a
// programming error, but reported rather than ending the tray application.
class UnsupportedIntegrationOperationError : public LocalizedError {
public:
    // `integration` names the integration (its id or its display name).
    UnsupportedIntegrationOperationError(QString integration, QString operation)
        : integration_(std::move(integration)), operation_(std::move(operation)) {}

    const QString &integration() const { return integration_; }
    const QString &operation() const { return operation_; }

    QString errorDescription() const override { return QStringLiteral("integrations.error.unsupported-operation"); }

private:
    QString integration_;
    QString operation_;
};

// A task that fails with UnsupportedIntegrationOperationError (logged) when
// awaited, as a failing supported operation would.
QCoro::Task<IntegrationConfigurationPtr> refuseIntegrationOperation(QString integration, QString operation);

}  // namespace tessa

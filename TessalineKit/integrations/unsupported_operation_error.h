#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QString>

namespace tessa {

// A configuration operation of another configuration kind was called. It is a
// programming error, but reported rather than ending the tray application.
class UnsupportedIntegrationOperationError : public LocalizedError {
public:
    UnsupportedIntegrationOperationError(QString integrationID, QString operation)
        : integrationID_(std::move(integrationID)), operation_(std::move(operation)) {}

    const QString &integrationID() const { return integrationID_; }
    const QString &operation() const { return operation_; }

    QString errorDescription() const override { return QStringLiteral("integrations.error.unsupported-operation"); }

private:
    QString integrationID_;
    QString operation_;
};

}  // namespace tessa

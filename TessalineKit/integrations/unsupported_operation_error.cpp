#include "TessalineKit/integrations/unsupported_operation_error.h"

#include "TessalineKit/model/o11y.h"

namespace tessa {

QCoro::Task<IntegrationConfigurationPtr> refuseIntegrationOperation(QString integration, QString operation) {
    o11y::logAndThrow(UnsupportedIntegrationOperationError(std::move(integration), std::move(operation)));
    co_return IntegrationConfigurationPtr();
}

}  // namespace tessa

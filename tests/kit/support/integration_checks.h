#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/integrations/unsupported_operation_error.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

namespace tessa::test {

// An integration connected through the browser refuses the operations of
// the credential and request kinds, each with its error and without
// stopping.
inline void expectCredentialAndRequestOperationsRefused(Integration &integration) {
    EXPECT_THROW(syncWait(integration.createConfiguration(QString("u"), QString("p"), QString("k"))),
                 UnsupportedIntegrationOperationError);
    EXPECT_THROW(syncWait(integration.updateConfiguration(nullptr, "u", "p", "k")),
                 UnsupportedIntegrationOperationError);
    EXPECT_THROW(syncWait(integration.createConfiguration(IntegrationHTTPRequest{})),
                 UnsupportedIntegrationOperationError);
    EXPECT_THROW(syncWait(integration.updateConfiguration(QString("id"), IntegrationHTTPRequest{})),
                 UnsupportedIntegrationOperationError);
}

}  // namespace tessa::test

#include "TessalineKit/services/tinycc/tinycc_integration.h"

namespace tessa {

TinyccIntegrationConfiguration TinyccIntegrationConfiguration::fromJson(const QJsonValue &value) {
    return TinyccIntegrationConfiguration(TinyccConfiguration::fromJson(value));
}

}  // namespace tessa

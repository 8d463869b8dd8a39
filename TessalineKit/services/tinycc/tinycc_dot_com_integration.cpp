#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"

namespace tessa {

TinyccDotComIntegrationConfiguration TinyccDotComIntegrationConfiguration::fromJson(const QJsonValue &value) {
    return TinyccDotComIntegrationConfiguration(TinyccDotComConfiguration::fromJson(value));
}

}  // namespace tessa

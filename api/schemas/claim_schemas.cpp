#include "api/schemas/claim_schemas.h"

namespace tessa::api::schemas {

QJsonValue ClaimLinksDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("links"), openapi::toJsonArray(QList<QString>(links), dates)}};
}

ClaimLinksDTO ClaimLinksDTO::fromJson(const openapi::JsonReader &r) {
    return {r.array<QString>(QStringLiteral("links"))};
}

}  // namespace tessa::api::schemas

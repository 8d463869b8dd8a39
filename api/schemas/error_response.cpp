#include "api/schemas/error_response.h"

namespace tessa::api::schemas {

QJsonValue ErrorResponseDTO::toJson(const openapi::DateTranscoder &) const {
    QJsonObject o;
    if (code) o.insert(QStringLiteral("code"), rawValue(*code));
    o.insert(QStringLiteral("errorDescription"), errorDescription);
    return o;
}

ErrorResponseDTO ErrorResponseDTO::fromJson(const openapi::JsonReader &r) {
    ErrorResponseDTO v;
    if (auto c = r.optionalChild(QStringLiteral("code"))) v.code = readEnum<codePayload>(*c);
    v.errorDescription = r.string(QStringLiteral("errorDescription"));
    return v;
}

}  // namespace tessa::api::schemas

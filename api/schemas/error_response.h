#pragma once

#include "api/schemas/schema_support.h"

namespace tessa::api::schemas {

// The service's error body.
struct ErrorResponseDTO {
    enum class codePayload { LINK_LIMIT_REACHED, CUSTOM_DOMAIN_LIMIT_REACHED, DOMAIN_SETTINGS_NOT_AVAILABLE };

    std::optional<codePayload> code;
    QString errorDescription;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static ErrorResponseDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const ErrorResponseDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(code).add(errorDescription); }
    friend std::size_t qHash(const ErrorResponseDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

template <> struct EnumCases<ErrorResponseDTO::codePayload> {
    static constexpr const char *name = "codePayload";
    static constexpr std::array<std::pair<ErrorResponseDTO::codePayload, const char *>, 3> cases{{
        {ErrorResponseDTO::codePayload::LINK_LIMIT_REACHED, "LINK_LIMIT_REACHED"},
        {ErrorResponseDTO::codePayload::CUSTOM_DOMAIN_LIMIT_REACHED, "CUSTOM_DOMAIN_LIMIT_REACHED"},
        {ErrorResponseDTO::codePayload::DOMAIN_SETTINGS_NOT_AVAILABLE, "DOMAIN_SETTINGS_NOT_AVAILABLE"},
    }};
};

}  // namespace tessa::api::schemas

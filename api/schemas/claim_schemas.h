#pragma once

#include "api/schemas/schema_support.h"

#include <QStringList>

namespace tessa::api::schemas {

// Short links of the previous product generation to claim, as absolute text.
struct ClaimLinksDTO {
    QStringList links;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static ClaimLinksDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const ClaimLinksDTO &) const = default;
};

}  // namespace tessa::api::schemas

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
    void hashInto(openapi::Hasher &h) const { h.add(links); }
    friend std::size_t qHash(const ClaimLinksDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

}  // namespace tessa::api::schemas

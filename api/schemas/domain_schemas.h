#pragma once

#include "api/schemas/schema_support.h"

#include <QList>
#include <QStringList>

namespace tessa::api::schemas {

struct DNSRecordName {
    QString name;
    std::optional<QString> subdomain;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DNSRecordName fromJson(const openapi::JsonReader &reader);
    bool operator==(const DNSRecordName &) const = default;
};

struct DNSRecord {
    DNSRecordName name;
    QString _type;  // JSON key "type"
    QString value;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DNSRecord fromJson(const openapi::JsonReader &reader);
    bool operator==(const DNSRecord &) const = default;
};

struct CustomDomainMetadata {
    enum class statusPayload { ACTIVE, PENDING, BLOCKED };

    std::optional<QString> redirectUrl;
    statusPayload status = statusPayload::PENDING;
    QList<DNSRecord> dnsRecords;
    QStringList verificationErrors;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static CustomDomainMetadata fromJson(const openapi::JsonReader &reader);
    bool operator==(const CustomDomainMetadata &) const = default;
};

template <> struct EnumCases<CustomDomainMetadata::statusPayload> {
    static constexpr const char *name = "statusPayload";
    static constexpr std::array<std::pair<CustomDomainMetadata::statusPayload, const char *>, 3> cases{{
        {CustomDomainMetadata::statusPayload::ACTIVE, "ACTIVE"},
        {CustomDomainMetadata::statusPayload::PENDING, "PENDING"},
        {CustomDomainMetadata::statusPayload::BLOCKED, "BLOCKED"},
    }};
};

struct DomainDTO {
    QString id;
    QString name;
    std::optional<CustomDomainMetadata> customDomainMetadata;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DomainDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DomainDTO &) const = default;
};

struct TagDTO {
    std::optional<QString> id;
    QString name;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static TagDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const TagDTO &) const = default;
};

struct DomainListDTO {
    QList<DomainDTO> domains;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DomainListDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DomainListDTO &) const = default;
};

struct DomainResponseDTO {
    bool ready = false;
    DomainDTO domain;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DomainResponseDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DomainResponseDTO &) const = default;
};

struct CreateDomainDTO {
    QString name;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static CreateDomainDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const CreateDomainDTO &) const = default;
};

struct UpdateDomainDTO {
    std::optional<QString> redirectUrl;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static UpdateDomainDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const UpdateDomainDTO &) const = default;
};

}  // namespace tessa::api::schemas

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
    void hashInto(openapi::Hasher &h) const { h.add(name).add(subdomain); }
    friend std::size_t qHash(const DNSRecordName &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct DNSRecord {
    DNSRecordName name;
    QString _type;  // JSON key "type"
    QString value;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DNSRecord fromJson(const openapi::JsonReader &reader);
    bool operator==(const DNSRecord &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(name).add(_type).add(value); }
    friend std::size_t qHash(const DNSRecord &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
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
    void hashInto(openapi::Hasher &h) const { h.add(redirectUrl).add(status).add(dnsRecords).add(verificationErrors); }
    friend std::size_t qHash(const CustomDomainMetadata &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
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
    void hashInto(openapi::Hasher &h) const { h.add(id).add(name).add(customDomainMetadata); }
    friend std::size_t qHash(const DomainDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct TagDTO {
    std::optional<QString> id;
    QString name;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static TagDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const TagDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(id).add(name); }
    friend std::size_t qHash(const TagDTO &v, std::size_t seed = 0) { return openapi::Hasher(seed).add(v).finalize(); }
};

struct DomainListDTO {
    QList<DomainDTO> domains;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DomainListDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DomainListDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(domains); }
    friend std::size_t qHash(const DomainListDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct DomainResponseDTO {
    bool ready = false;
    DomainDTO domain;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static DomainResponseDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const DomainResponseDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(ready).add(domain); }
    friend std::size_t qHash(const DomainResponseDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct CreateDomainDTO {
    QString name;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static CreateDomainDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const CreateDomainDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(name); }
    friend std::size_t qHash(const CreateDomainDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct UpdateDomainDTO {
    std::optional<QString> redirectUrl;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static UpdateDomainDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const UpdateDomainDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(redirectUrl); }
    friend std::size_t qHash(const UpdateDomainDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

}  // namespace tessa::api::schemas

#include "api/schemas/domain_schemas.h"

namespace tessa::api::schemas {

using openapi::JsonReader;
using openapi::toJsonArray;

QJsonValue DNSRecordName::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    writeOptional(o, QStringLiteral("subdomain"), subdomain, dates);
    return o;
}

DNSRecordName DNSRecordName::fromJson(const JsonReader &r) {
    return {r.string(QStringLiteral("name")), r.optionalString(QStringLiteral("subdomain"))};
}

QJsonValue DNSRecord::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    o.insert(QStringLiteral("name"), name.toJson(dates));
    o.insert(QStringLiteral("type"), _type);
    o.insert(QStringLiteral("value"), value);
    return o;
}

DNSRecord DNSRecord::fromJson(const JsonReader &r) {
    return {r.decode<DNSRecordName>(QStringLiteral("name")), r.string(QStringLiteral("type")),
            r.string(QStringLiteral("value"))};
}

QJsonValue CustomDomainMetadata::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    writeOptional(o, QStringLiteral("redirectUrl"), redirectUrl, dates);
    o.insert(QStringLiteral("status"), rawValue(status));
    o.insert(QStringLiteral("dnsRecords"), toJsonArray(dnsRecords, dates));
    o.insert(QStringLiteral("verificationErrors"), toJsonArray(QList<QString>(verificationErrors), dates));
    return o;
}

CustomDomainMetadata CustomDomainMetadata::fromJson(const JsonReader &r) {
    CustomDomainMetadata v;
    v.redirectUrl = r.optionalString(QStringLiteral("redirectUrl"));
    v.status = readEnum<statusPayload>(r.child(QStringLiteral("status")));
    v.dnsRecords = r.array<DNSRecord>(QStringLiteral("dnsRecords"));
    v.verificationErrors = r.array<QString>(QStringLiteral("verificationErrors"));
    return v;
}

QJsonValue DomainDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    writeOptional(o, QStringLiteral("customDomainMetadata"), customDomainMetadata, dates);
    return o;
}

DomainDTO DomainDTO::fromJson(const JsonReader &r) {
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("name")),
            r.optionalDecode<CustomDomainMetadata>(QStringLiteral("customDomainMetadata"))};
}

QJsonValue TagDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    writeOptional(o, QStringLiteral("id"), id, dates);
    o.insert(QStringLiteral("name"), name);
    return o;
}

TagDTO TagDTO::fromJson(const JsonReader &r) {
    return {r.optionalString(QStringLiteral("id")), r.string(QStringLiteral("name"))};
}

QJsonValue DomainListDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("domains"), toJsonArray(domains, dates)}};
}

DomainListDTO DomainListDTO::fromJson(const JsonReader &r) { return {r.array<DomainDTO>(QStringLiteral("domains"))}; }

QJsonValue DomainResponseDTO::toJson(const openapi::DateTranscoder &dates) const {
    return QJsonObject{{QStringLiteral("ready"), ready}, {QStringLiteral("domain"), domain.toJson(dates)}};
}

DomainResponseDTO DomainResponseDTO::fromJson(const JsonReader &r) {
    return {r.boolean(QStringLiteral("ready")), r.decode<DomainDTO>(QStringLiteral("domain"))};
}

QJsonValue CreateDomainDTO::toJson(const openapi::DateTranscoder &) const {
    return QJsonObject{{QStringLiteral("name"), name}};
}

CreateDomainDTO CreateDomainDTO::fromJson(const JsonReader &r) { return {r.string(QStringLiteral("name"))}; }

QJsonValue UpdateDomainDTO::toJson(const openapi::DateTranscoder &dates) const {
    QJsonObject o;
    writeOptional(o, QStringLiteral("redirectUrl"), redirectUrl, dates);
    return o;
}

UpdateDomainDTO UpdateDomainDTO::fromJson(const JsonReader &r) {
    return {r.optionalString(QStringLiteral("redirectUrl"))};
}

}  // namespace tessa::api::schemas

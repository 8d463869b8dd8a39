#include "TessalineKit/model/domain.h"

#include "TessalineKit/model/canonical_text.h"

#include <algorithm>

namespace tessa {

using text::canonicallyEqual;
using text::HashBuilder;

namespace {
bool canonicallyEqual(const QStringList &a, const QStringList &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const QString &x, const QString &y) {
               return text::canonicallyEqual(x, y);
           });
}
}  // namespace

// DNSRecord.Name

DNSRecord::Name::Name(QString name, std::optional<QString> subdomain)
    : name_(std::move(name)), subdomain_(std::move(subdomain)) {}

bool operator==(const DNSRecord::Name &a, const DNSRecord::Name &b) {
    return canonicallyEqual(a.name_, b.name_) && canonicallyEqual(a.subdomain_, b.subdomain_);
}

size_t qHash(const DNSRecord::Name &v, size_t seed) {
    return HashBuilder(seed).text(v.name_).text(v.subdomain_).value();
}

QJsonValue DNSRecord::Name::toJson() const {
    return json::Writer().set(QStringLiteral("name"), name_).setIfPresent(QStringLiteral("subdomain"), subdomain_);
}

DNSRecord::Name DNSRecord::Name::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return Name(r.required<QString>(QStringLiteral("name")), r.optional<QString>(QStringLiteral("subdomain")));
}

// DNSRecord

DNSRecord::DNSRecord(Name name, QString type, QString value)
    : name_(std::move(name)), type_(std::move(type)), value_(std::move(value)) {}

bool operator==(const DNSRecord &a, const DNSRecord &b) {
    return a.name_ == b.name_ && canonicallyEqual(a.type_, b.type_) && canonicallyEqual(a.value_, b.value_);
}

size_t qHash(const DNSRecord &v, size_t seed) {
    return HashBuilder(seed).add(v.name_).text(v.type_).text(v.value_).value();
}

QJsonValue DNSRecord::toJson() const {
    return json::Writer()
        .set(QStringLiteral("name"), name_)
        .set(QStringLiteral("type"), type_)
        .set(QStringLiteral("value"), value_);
}

DNSRecord DNSRecord::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return DNSRecord(r.required<Name>(QStringLiteral("name")), r.required<QString>(QStringLiteral("type")),
                     r.required<QString>(QStringLiteral("value")));
}

// CustomDomainMetadata

std::optional<CustomDomainMetadata::Status> CustomDomainMetadata::statusFromRawValue(const QString &raw) {
    if (raw == QLatin1String("active")) return Status::active;
    if (raw == QLatin1String("pending")) return Status::pending;
    if (raw == QLatin1String("blocked")) return Status::blocked;
    return std::nullopt;
}

QString CustomDomainMetadata::rawValue(Status status) {
    switch (status) {
    case Status::active: return QStringLiteral("active");
    case Status::pending: return QStringLiteral("pending");
    case Status::blocked: return QStringLiteral("blocked");
    }
    return QString();
}

size_t qHash(CustomDomainMetadata::Status status, size_t seed) { return ::qHash(int(status), seed); }

CustomDomainMetadata::CustomDomainMetadata(std::optional<QString> redirectURL, Status status,
                                           QList<DNSRecord> dnsRecords, QStringList verificationErrors)
    : redirectURL_(std::move(redirectURL)),
      status_(status),
      dnsRecords_(std::move(dnsRecords)),
      verificationErrors_(std::move(verificationErrors)) {}

bool operator==(const CustomDomainMetadata &a, const CustomDomainMetadata &b) {
    return canonicallyEqual(a.redirectURL_, b.redirectURL_) && a.status_ == b.status_ &&
           a.dnsRecords_ == b.dnsRecords_ && canonicallyEqual(a.verificationErrors_, b.verificationErrors_);
}

size_t qHash(const CustomDomainMetadata &v, size_t seed) {
    HashBuilder h(seed);
    h.text(v.redirectURL_).add(v.status_).raw(size_t(v.dnsRecords_.size()));
    for (const DNSRecord &r : v.dnsRecords_) h.add(r);
    h.raw(size_t(v.verificationErrors_.size()));
    for (const QString &e : v.verificationErrors_) h.text(e);
    return h.value();
}

QJsonValue CustomDomainMetadata::toJson() const {
    return json::Writer()
        .setIfPresent(QStringLiteral("redirectURL"), redirectURL_)
        .set(QStringLiteral("status"), rawValue(status_))
        .set(QStringLiteral("dnsRecords"), dnsRecords_)
        .set(QStringLiteral("verificationErrors"), QList<QString>(verificationErrors_));
}

CustomDomainMetadata CustomDomainMetadata::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    const Status status = r.required(QStringLiteral("status"), [](const QJsonValue &v) {
        const QString raw = json::decode<QString>(v);
        const auto status = statusFromRawValue(raw);
        if (!status) throw json::JsonError(QStringLiteral("unknown status \"%1\"").arg(raw));
        return *status;
    });
    return CustomDomainMetadata(r.optional<QString>(QStringLiteral("redirectURL")), status,
                                r.required<QList<DNSRecord>>(QStringLiteral("dnsRecords")),
                                r.required<QList<QString>>(QStringLiteral("verificationErrors")));
}

// Domain

Domain::Domain(QString id, QString name, DomainFeatures features, QString serviceID,
               std::optional<CustomDomainMetadata> customDomainMetadata, std::optional<QString> displayName)
    : id_(std::move(id)),
      name_(std::move(name)),
      displayName_(std::move(displayName)),
      features_(features),
      serviceID_(std::move(serviceID)),
      customMetadata_(std::move(customDomainMetadata)) {}

bool operator==(const Domain &a, const Domain &b) {
    return canonicallyEqual(a.id_, b.id_) && canonicallyEqual(a.name_, b.name_) &&
           canonicallyEqual(a.displayName_, b.displayName_) && a.features_ == b.features_ &&
           canonicallyEqual(a.serviceID_, b.serviceID_) && a.customMetadata_ == b.customMetadata_;
}

size_t qHash(const Domain &v, size_t seed) {
    return HashBuilder(seed)
        .text(v.id_)
        .text(v.name_)
        .text(v.displayName_)
        .add(v.features_)
        .text(v.serviceID_)
        .add(v.customMetadata_)
        .value();
}

bool operator<(const Domain &a, const Domain &b) { return text::scalarLess(a.description(), b.description()); }

QJsonValue Domain::toJson() const {
    json::Writer w;
    w.set(QStringLiteral("id"), id_).set(QStringLiteral("name"), name_);
    w.setIfPresent(QStringLiteral("displayName"), displayName_);
    w.set(QStringLiteral("features"), features_).set(QStringLiteral("serviceID"), serviceID_);
    w.setIfPresent(QStringLiteral("customMetadata"), customMetadata_);
    return w;
}

Domain Domain::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return Domain(r.required<QString>(QStringLiteral("id")), r.required<QString>(QStringLiteral("name")),
                  r.required<DomainFeatures>(QStringLiteral("features")),
                  r.required<QString>(QStringLiteral("serviceID")),
                  r.optional<CustomDomainMetadata>(QStringLiteral("customMetadata")),
                  r.optional<QString>(QStringLiteral("displayName")));
}

}  // namespace tessa

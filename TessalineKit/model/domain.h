#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/option_set.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

namespace tessa {

// What links on a domain support.
struct DomainFeatures : OptionSet<DomainFeatures> {
    using OptionSet::OptionSet;

    static const DomainFeatures customSlug;
    static const DomainFeatures tags;
    static const DomainFeatures updateDestination;
    static const DomainFeatures linkDeletion;

    // Tags or the destination can be changed after creation.
    constexpr bool supportsUpdates() const { return (rawValue() & 6) != 0; }
};
inline constexpr DomainFeatures DomainFeatures::customSlug{1};
inline constexpr DomainFeatures DomainFeatures::tags{2};
inline constexpr DomainFeatures DomainFeatures::updateDestination{4};
inline constexpr DomainFeatures DomainFeatures::linkDeletion{8};

class DNSRecord {
public:
    class Name {
    public:
        Name(QString name, std::optional<QString> subdomain);

        const QString &name() const { return name_; }
        // Absent for a record of the domain itself.
        const std::optional<QString> &subdomain() const { return subdomain_; }

        friend bool operator==(const Name &a, const Name &b);
        friend size_t qHash(const Name &v, size_t seed);

        QJsonValue toJson() const;
        static Name fromJson(const QJsonValue &value);

    private:
        QString name_;
        std::optional<QString> subdomain_;
    };

    DNSRecord(Name name, QString type, QString value);

    const Name &name() const { return name_; }
    const QString &type() const { return type_; }
    const QString &value() const { return value_; }

    friend bool operator==(const DNSRecord &a, const DNSRecord &b);
    friend size_t qHash(const DNSRecord &v, size_t seed);

    QJsonValue toJson() const;
    static DNSRecord fromJson(const QJsonValue &value);

private:
    Name name_;
    QString type_;
    QString value_;
};

class CustomDomainMetadata {
public:
    enum class Status { active, pending, blocked };

    // Exact, case-sensitive raw values.
    static std::optional<Status> statusFromRawValue(const QString &raw);
    static QString rawValue(Status status);

    CustomDomainMetadata(std::optional<QString> redirectURL, Status status, QList<DNSRecord> dnsRecords,
                         QStringList verificationErrors);

    const std::optional<QString> &redirectURL() const { return redirectURL_; }
    Status status() const { return status_; }
    const QList<DNSRecord> &dnsRecords() const { return dnsRecords_; }
    const QStringList &verificationErrors() const { return verificationErrors_; }

    friend bool operator==(const CustomDomainMetadata &a, const CustomDomainMetadata &b);
    friend size_t qHash(const CustomDomainMetadata &v, size_t seed);

    QJsonValue toJson() const;
    static CustomDomainMetadata fromJson(const QJsonValue &value);

private:
    std::optional<QString> redirectURL_;
    Status status_;
    QList<DNSRecord> dnsRecords_;
    QStringList verificationErrors_;
};

// One domain on which short links are made. Identified by `id`; ordered by
// `description` alone, so two unequal domains may be neither less nor greater.
class Domain {
public:
    Domain(QString id, QString name, DomainFeatures features, QString serviceID,
           std::optional<CustomDomainMetadata> customDomainMetadata, std::optional<QString> displayName);

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const std::optional<QString> &displayName() const { return displayName_; }
    DomainFeatures features() const { return features_; }
    const QString &serviceID() const { return serviceID_; }
    const std::optional<CustomDomainMetadata> &customMetadata() const { return customMetadata_; }

    // The display name when present (even when empty), else the name.
    QString description() const { return displayName_ ? *displayName_ : name_; }

    friend bool operator==(const Domain &a, const Domain &b);
    friend size_t qHash(const Domain &v, size_t seed);
    friend bool operator<(const Domain &a, const Domain &b);
    friend bool operator>(const Domain &a, const Domain &b) { return b < a; }
    friend bool operator<=(const Domain &a, const Domain &b) { return !(b < a); }
    friend bool operator>=(const Domain &a, const Domain &b) { return !(a < b); }

    QJsonValue toJson() const;
    static Domain fromJson(const QJsonValue &value);

private:
    QString id_;
    QString name_;
    std::optional<QString> displayName_;
    DomainFeatures features_;
    QString serviceID_;
    std::optional<CustomDomainMetadata> customMetadata_;
};

size_t qHash(CustomDomainMetadata::Status status, size_t seed = 0);

}  // namespace tessa

template <> struct std::hash<tessa::DomainFeatures> {
    size_t operator()(const tessa::DomainFeatures &v) const { return qHash(v, 0); }
};
template <> struct std::hash<tessa::Domain> {
    size_t operator()(const tessa::Domain &v) const { return qHash(v, 0); }
};

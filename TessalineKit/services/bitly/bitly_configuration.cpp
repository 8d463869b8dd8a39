#include "TessalineKit/services/bitly/bitly_configuration.h"

#include "TessalineKit/json/json.h"

namespace tessa {

QString BitlyConfiguration::login() const {
    const QLatin1String prefix(idPrefix);
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

QJsonValue BitlyConfiguration::toJson() const {
    return json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("integrationID"), integrationID)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("organizationID"), organizationID)
        .set(QStringLiteral("groupID"), groupID);
}

BitlyConfiguration BitlyConfiguration::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return BitlyConfiguration{reader.required<QString>(QStringLiteral("id")),
                              reader.required<QString>(QStringLiteral("integrationID")),
                              reader.required<QString>(QStringLiteral("username")),
                              reader.required<QString>(QStringLiteral("organizationID")),
                              reader.required<QString>(QStringLiteral("groupID"))};
}

}  // namespace tessa

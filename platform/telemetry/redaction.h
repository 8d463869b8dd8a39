#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

namespace tessa::platform::telemetry {

// Telemetry never carries secrets. Addresses lose their user info, query
// and fragment (where OAuth codes, tokens and keys travel); properties whose
// name says secret (token, secret, password, authorization, code, api key,
// cookie, in any case and as part of a longer name) are dropped.

QUrl redactedUrl(const QUrl &url);
// Every address in a free text ("scheme://…") redacted in place.
QString redactedText(const QString &text);
bool isSecretKey(const QString &key);

// A property value as JSON, redacted: text, numbers, Booleans, addresses,
// dates, lists and maps of them; anything else becomes null.
QJsonValue redactedJsonValue(const QVariant &value);
QJsonObject redactedJsonObject(const QVariantMap &properties);

// The kinds of value a telemetry property carries as they are; anything else
// reads as an invalid QVariant (sent as null).
QVariant carryableValue(const QVariant &value);

}  // namespace tessa::platform::telemetry

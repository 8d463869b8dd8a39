#pragma once

#include "api/schemas/error_response.h"
#include "platform/openapi/conventions.h"
#include "platform/openapi/output.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace tessa::api::operations {

namespace openapi = tessa::platform::openapi;

using AcceptableContentType = openapi::AcceptableContentType;
using AcceptHeaderItem = openapi::AcceptHeaderItem;
using openapi::Undocumented;

// The headers every operation takes: what the caller accepts.
struct AcceptHeaders {
    QList<AcceptHeaderItem> accept = openapi::defaultAccept();
    bool operator==(const AcceptHeaders &) const = default;
};

// A path parameter named `id`.
struct IdPath {
    QString id;
    bool operator==(const IdPath &) const = default;
};

using BadRequest = openapi::JsonResponse<schemas::ErrorResponseDTO, 400>;
using Unauthorized = openapi::JsonResponse<schemas::ErrorResponseDTO, 401>;
using NotFound = openapi::JsonResponse<schemas::ErrorResponseDTO, 404>;
using Conflict = openapi::JsonResponse<schemas::ErrorResponseDTO, 409>;

namespace detail {
inline QString describeAccept(const AcceptHeaders &headers) {
    QStringList texts;
    for (const auto &item : headers.accept) texts.append(QString::fromUtf8(item.text()));
    return QStringLiteral("accept: [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
inline QString describeJson(const QJsonValue &value) {
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QStringLiteral("body: ") + QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}
inline QString describeInput(const QString &operationID, const QStringList &parts) {
    return operationID + QStringLiteral(".Input(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
}  // namespace detail

}  // namespace tessa::api::operations

#include "platform/openapi/conventions.h"

#include "platform/openapi/runtime_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace tessa::platform::openapi {

std::optional<QByteArray> headerValue(const HeaderFields &fields, const QByteArray &name) {
    for (const auto &[key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

void setHeaderValue(HeaderFields &fields, const QByteArray &name, const QByteArray &value) {
    fields.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    fields.append({name, value});
}

QByteArray percentEncode(const QString &value) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += char(b);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

QByteArray renderPath(const QByteArray &pathTemplate, const QStringList &parameters) {
    QByteArray out;
    qsizetype next = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = pathTemplate.indexOf("{}", from);
        if (at < 0) break;
        if (next >= parameters.size())
            throw RuntimeError(QStringLiteral("Invalid path template: ") + QString::fromUtf8(pathTemplate));
        out += pathTemplate.mid(from, at - from);
        out += percentEncode(parameters.at(next++));
        from = at + 2;
    }
    out += pathTemplate.mid(from);
    return out;
}

namespace {
void appendSeparator(QByteArray &path) { path += path.contains('?') ? '&' : '?'; }
}  // namespace

void appendQueryItem(QByteArray &path, const QByteArray &name, const std::optional<QString> &value) {
    if (!value) return;
    appendSeparator(path);
    path += name + '=' + percentEncode(*value);
}

void appendQueryItems(QByteArray &path, const QByteArray &name, const std::optional<QStringList> &values) {
    if (!values) return;
    appendSeparator(path);
    QList<QByteArray> pairs;
    for (const auto &v : *values) pairs.append(name + '=' + percentEncode(v));
    path += pairs.join('&');
}

AcceptableContentType AcceptableContentType::fromString(const QString &text) {
    if (text.toLower() == QLatin1String("application/json")) return json();
    return other(text);
}

QualityValue::QualityValue(double value) {
    if (std::isnan(value)) value = 1.0;
    thousands_ = int(std::lround(std::clamp(value, 0.0, 1.0) * 1000.0));
}

QByteArray AcceptHeaderItem::text() const {
    QByteArray out = contentType.rawValue().toUtf8();
    if (!quality.isDefault()) out += "; q=" + QByteArray::number(quality.doubleValue(), 'f', 3);
    return out;
}

QList<AcceptHeaderItem> defaultAccept() {
    QList<AcceptHeaderItem> out;
    for (const auto &type : AcceptableContentType::allCases()) out.append(AcceptHeaderItem{type, 1.0});
    return out;
}

void setAcceptHeader(Request &request, const QList<AcceptHeaderItem> &accept) {
    QList<QByteArray> texts;
    for (const auto &item : accept) texts.append(item.text());
    QByteArray value = texts.join(", ");
    // An empty list still sends the header; a null value would drop it.
    if (value.isNull()) value = QByteArray("", 0);
    request.setHeader("Accept", value);
}

Body setJsonBody(Request &request, const QJsonValue &value) {
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    // QJsonObject keeps its keys sorted, which is the order peers expect.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return makeBody(document.toJson(QJsonDocument::Indented));
}

void checkJsonContentType(const HeaderFields &headerFields) {
    const auto header = headerValue(headerFields, "Content-Type");
    if (!header) return;
    const QString mediaType = QString::fromLatin1(header->split(';').first()).trimmed();
    const qsizetype slash = mediaType.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == mediaType.size() - 1 || mediaType.indexOf(QLatin1Char('/'), slash + 1) >= 0 ||
        mediaType.contains(QLatin1Char(' ')))
        return;  // does not parse: read as JSON
    const QString type = mediaType.left(slash);
    const QString subtype = mediaType.mid(slash + 1);
    if (type == QLatin1String("*") || subtype == QLatin1String("*")) return;
    if (type.compare(QLatin1String("application"), Qt::CaseInsensitive) == 0 &&
        subtype.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        return;
    throw RuntimeError(QStringLiteral("Unexpected Content-Type header: application/json"));
}

}  // namespace tessa::platform::openapi

#include "TessalineKit/integrations/preset_services.h"

#include "TessalineKit/services/service_address.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/http/http_client.h"

namespace tessa {

QJsonValue PresetRequestConfiguration::toJson() const {
    return json::Writer().set(QStringLiteral("id"), id_).set(QStringLiteral("integrationID"), integrationID_);
}

std::pair<QString, QString> PresetRequestConfiguration::idsFromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return {r.required<QString>(QStringLiteral("id")), r.required<QString>(QStringLiteral("integrationID"))};
}

IntegrationHTTPRequest PresetRequestService::request() const {
    QUrl endpoint = serviceAddress(addressName, defaultBaseAddress);
    QString basePath = endpoint.path();
    while (basePath.endsWith(u'/')) basePath.chop(1);
    endpoint.setPath(basePath + path);
    IntegrationHTTPRequest out;
    out.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    out.contentType = IntegrationHTTPRequest::ContentType::json;
    out.endpointURL = endpoint;
    out.body = body;
    out.urlParameterKey = urlParameterKey;
    out.slugParameterKey = slugParameterKey;
    return out;
}

PresetRequestService IsGdIntegration::service() {
    return {
        QStringLiteral("is.gd"),   QStringLiteral("is.gd"),       QStringLiteral("icon.isgd"), "ISGD",
        "https://is.gd",           QStringLiteral("/create.php"), {{"format", "json"}},        QStringLiteral("url"),
        QStringLiteral("shorturl")};
}

PresetRequestService VgdIntegration::service() {
    return {QStringLiteral("v.gd"),
            QStringLiteral("v.gd"),
            QStringLiteral("icon.vgd"),
            "VGD",
            "https://v.gd",
            QStringLiteral("/create.php"),
            {{"format", "json"}},
            QStringLiteral("url"),
            QStringLiteral("shorturl")};
}

PresetRequestService TinyURLIntegration::service() {
    return {QStringLiteral("tinyurl.com"),
            QStringLiteral("tinyurl.com"),
            QStringLiteral("icon.tinyurl"),
            "TINYURL",
            "https://tinyurl.com",
            QStringLiteral("/api-create.php"),
            {},
            QStringLiteral("url"),
            QString()};
}

PresetRequestService WeiboIntegration::service() {
    // The application's own key for Weibo's API.
    return {QStringLiteral("weibo"),
            QStringLiteral("t.cn"),
            QStringLiteral("icon.weibo"),
            "WEIBO",
            "https://api.weibo.com",
            QStringLiteral("/2/short_url/shorten.json"),
            {{"source", "847209641"}},
            QStringLiteral("url_long"),
            QString()};
}

IsGdIntegration::IsGdIntegration()
    : IsGdIntegration(platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared()) {}
VgdIntegration::VgdIntegration()
    : VgdIntegration(platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared()) {}
TinyURLIntegration::TinyURLIntegration()
    : TinyURLIntegration(platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared()) {}
WeiboIntegration::WeiboIntegration()
    : WeiboIntegration(platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared()) {}

}  // namespace tessa

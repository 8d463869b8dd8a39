#pragma once

#include "TessalineKit/integrations/custom_service.h"

#include <QMap>
#include <QString>

namespace tessa {

// The configuration of a public service that needs no account: nothing but
// its fixed ids. JSON: "id" and "integrationID", both required, nothing else.
class PresetRequestConfiguration : public IntegrationConfiguration {
public:
    QString id() const override { return id_; }
    QString integrationID() const override { return integrationID_; }
    std::optional<QString> resourceName() const override { return std::nullopt; }
    bool isEditable() const override { return false; }

    QJsonValue toJson() const override;

protected:
    PresetRequestConfiguration(QString id, QString integrationID)
        : id_(std::move(id)), integrationID_(std::move(integrationID)) {}
    // The two ids of a stored object.
    static std::pair<QString, QString> idsFromJson(const QJsonValue &value);

private:
    QString id_;
    QString integrationID_;
};

#define TESSA_PRESET_CONFIGURATION(Type, defaultId, metatypeCase, shownName)         \
    class Type : public PresetRequestConfiguration {                                 \
    public:                                                                          \
        Type() : Type(QStringLiteral(defaultId), QStringLiteral(defaultId)) {}       \
        Type(QString id, QString integrationID)                                      \
            : PresetRequestConfiguration(std::move(id), std::move(integrationID)) {} \
        IntegrationConfigurationMetatype metatype() const override {                 \
            return IntegrationConfigurationMetatype::metatypeCase;                   \
        }                                                                            \
        QString displayName() const override { return QStringLiteral(shownName); }   \
        static Type fromJson(const QJsonValue &value) {                              \
            auto [id, integrationID] = idsFromJson(value);                           \
            return Type(std::move(id), std::move(integrationID));                    \
        }                                                                            \
    };

TESSA_PRESET_CONFIGURATION(IsGdConfiguration, "is.gd", isgd, "is.gd")
TESSA_PRESET_CONFIGURATION(VgdConfiguration, "v.gd", vgd, "v.gd")
TESSA_PRESET_CONFIGURATION(TinyURLConfiguration, "tinyurl.com", tinyurl, "tinyurl.com")
TESSA_PRESET_CONFIGURATION(WeiboConfiguration, "weibo", weibo, "t.cn")

#undef TESSA_PRESET_CONFIGURATION

// What sets one preset apart from the others.
struct PresetRequestService {
    // Integration id: configuration id, service id, domain id, and the cloud
    // history key's prefix. Never to change once histories are stored.
    QString id;
    // Integration name, configuration display name, service and domain name.
    QString name;
    QString logo;
    // serviceAddress() name: TESSALINE_<NAME>_URL overrides the base address.
    const char *addressName;
    const char *defaultBaseAddress;
    QString path;
    QMap<QString, QString> body;
    QString urlParameterKey;
    QString slugParameterKey;

    // GET to the (possibly overridden) base address with the path; no
    // headers.
    IntegrationHTTPRequest request() const;
};

// An integration that needs no settings: switching it on stores its fixed
// configuration, and its service is a CustomService over a fixed request.
template <typename C> class PresetRequestIntegration : public IntegrationOf<C> {
public:
    // `store` and `client` must outlive the integration and its services.
    PresetRequestIntegration(PresetRequestService preset, platform::CloudStore &store, platform::HttpClient &client)
        : preset_(std::move(preset)), store_(store), client_(client) {}

    const PresetRequestService &preset() const { return preset_; }

    QString id() const override { return preset_.id; }
    QString name() const override { return preset_.name; }
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle(preset_.logo); }
    IntegrationConfigurationType configurationType() const override { return IntegrationConfigurationType::none(); }

    // The fixed configuration, whatever the arguments; no network call.
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString, QString, QString) override {
        co_return std::make_shared<C>(preset_.id, preset_.id);
    }
    using Integration::createConfiguration;

    using IntegrationOf<C>::makeService;
    // The stored configuration's fields are not read: ids, name and request
    // are the preset's own.
    std::shared_ptr<ShortenerService> makeService(const C &, bool) override {
        return std::make_shared<CustomService>(
            CustomServiceConfiguration(preset_.id, preset_.id, preset_.name, preset_.request()), store_, client_);
    }

private:
    PresetRequestService preset_;
    platform::CloudStore &store_;
    platform::HttpClient &client_;
};

#define TESSA_PRESET_INTEGRATION(Type, ConfigurationType)               \
    class Type : public PresetRequestIntegration<ConfigurationType> {   \
    public:                                                             \
        static PresetRequestService service();                          \
        Type(platform::CloudStore &store, platform::HttpClient &client) \
            : PresetRequestIntegration(service(), store, client) {}     \
        /* Over the process's cloud store and HTTP client. */           \
        Type();                                                         \
    };

// is.gd: custom slugs ("shorturl"), JSON answers.
TESSA_PRESET_INTEGRATION(IsGdIntegration, IsGdConfiguration)
// v.gd: is.gd's twin on its own host.
TESSA_PRESET_INTEGRATION(VgdIntegration, VgdConfiguration)
// TinyURL: plain-text answers, no slugs.
TESSA_PRESET_INTEGRATION(TinyURLIntegration, TinyURLConfiguration)
// Weibo's short-URL API with the application's key; links on t.cn.
TESSA_PRESET_INTEGRATION(WeiboIntegration, WeiboConfiguration)

#undef TESSA_PRESET_INTEGRATION

}  // namespace tessa

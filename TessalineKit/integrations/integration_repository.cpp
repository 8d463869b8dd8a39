#include "TessalineKit/integrations/integration_repository.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

namespace tessa {

namespace {

const QString category = QStringLiteral("integration-repo");

// The stored list as elements; which of them are readable is decided one by
// one.
struct StoredElements {
    QJsonArray elements;

    QJsonValue toJson() const { return elements; }
    static StoredElements fromJson(const QJsonValue &value) {
        if (!value.isArray()) throw json::JsonError(QStringLiteral("expected an array"));
        return StoredElements{value.toArray()};
    }
};

UserDefaultStorage<StoredElements> configurationCache() {
    return UserDefaultStorage<StoredElements>(QString::fromLatin1(IntegrationRepositoryImplementation::storageKey));
}

QJsonValue storedElement(const IntegrationConfiguration &configuration) {
    return json::Writer()
        .set(QStringLiteral("type"), configuration.metatype())
        .setValue(QStringLiteral("base"), configuration.toJson());
}

// What an entry is, without its contents: stored values may hold secrets
// (headers of user-defined services).
void reportUnreadable(int index, const QString &type, const QString &reason) {
    o11y::logEvent(category, QStringLiteral("Unreadable Configuration"),
                   QVariantMap{{QStringLiteral("index"), index},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("reason"), reason}});
}

QCoro::Task<> removeConfigurationData(IntegrationPtr integration, IntegrationConfigurationPtr configuration) {
    try {
        co_await integration->removeConfigurationData(*configuration);
    } catch (...) {
        o11y::logError(std::current_exception());
    }
}

}  // namespace

QList<SupportedIntegration> defaultSupportedIntegrations(platform::CloudStore &store, platform::HttpClient &http,
                                                         platform::Keychain &keychain) {
    using M = IntegrationConfigurationMetatype;
    QList<SupportedIntegration> out;
    out << SupportedIntegration::of(std::make_shared<BitlyIntegration>(keychain, &http), M::bitly)
        << SupportedIntegration::of(std::make_shared<RebrandlyIntegration>(RebrandlyContext{http, keychain, {}}),
                                    M::rebrandly)
        << SupportedIntegration::of(std::make_shared<TinyccDotComIntegration>(keychain, http), M::tinyccDotCom)
        << SupportedIntegration::of(std::make_shared<TinyccIntegration>(keychain, http), M::tinycc)
        << SupportedIntegration::of(std::make_shared<WeiboIntegration>(store, http), M::weibo)
        << SupportedIntegration::of(std::make_shared<TinyURLIntegration>(store, http), M::tinyurl)
        << SupportedIntegration::of(std::make_shared<IsGdIntegration>(store, http), M::isgd)
        << SupportedIntegration::of(std::make_shared<VgdIntegration>(store, http), M::vgd)
        << SupportedIntegration::of(std::make_shared<CustomServiceIntegration>(store, http, keychain),
                                    M::customService);
    return out;
}

QString DuplicateConfiguration::errorDescription() const { return QStringLiteral("integrations.error.duplicate"); }

QString DuplicateConfiguration::localizedDescription() const {
    return localizedFormat(errorDescription(), {resource_});
}

QCoro::Task<> storeConfiguration(std::shared_ptr<IntegrationRepository> repository, IntegrationPtr integration,
                                 IntegrationConfigurationPtr configuration, bool editing) {
    IntegrationConfigurationPtr previous;
    if (editing) {
        for (const IntegrationConfigurationPtr &stored : repository->configurations())
            if (stored->id() == configuration->id()) previous = stored;
        // Another account signed in, or the configuration was removed
        // meanwhile: no success.
        if (!previous) throw LocalizedErrorWithKey(QStringLiteral("integrations.error.edit-not-stored"), std::nullopt);
        repository->updateConfiguration(configuration);
    } else {
        repository->addConfiguration(configuration);
    }
    std::exception_ptr failure;
    try {
        co_await integration->storeConfigurationData(configuration);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Back as it was, unless changed meanwhile; removing deletes nothing
    // the write did not make.
    for (const IntegrationConfigurationPtr &stored : repository->configurations()) {
        if (stored != configuration) continue;
        if (previous)
            repository->updateConfiguration(previous);
        else
            repository->removeConfiguration(configuration);
        break;
    }
    std::rethrow_exception(failure);
}

IntegrationRepositoryImplementation::IntegrationRepositoryImplementation(
    QList<SupportedIntegration> supportedIntegrations, QObject *parent)
    : IntegrationRepository(parent), supportedIntegrations_(std::move(supportedIntegrations)) {
    load();
    QList<IntegrationConfigurationPtr> configurations;
    for (const Entry &entry : std::as_const(entries_))
        if (const auto *configuration = std::get_if<IntegrationConfigurationPtr>(&entry))
            configurations << *configuration;
    configurations_.set(configurations);
    services_.set(makeServices(configurations));
    secureConfigurations();
}

IntegrationRepositoryImplementation::~IntegrationRepositoryImplementation() = default;

QList<IntegrationPtr> IntegrationRepositoryImplementation::supportedIntegrations() const {
    QList<IntegrationPtr> out;
    for (const SupportedIntegration &supported : supportedIntegrations_) out << supported.integration;
    return out;
}

void IntegrationRepositoryImplementation::load() {
    const QString key = QString::fromLatin1(storageKey);
    if (!sharedDefaults().contains(key)) return;
    const std::optional<StoredElements> stored = configurationCache().value();
    if (!stored) {
        // "null" is how an absent list is written.
        if (sharedDefaults().data(key) == QByteArrayLiteral("null")) return;
        unreadableValue_ = true;
        o11y::logEvent(category, QStringLiteral("Unreadable Configuration List"),
                       QVariantMap{{QStringLiteral("key"), key}});
        // Said, not only logged: the services would vanish without a word.
        // From the event loop, once the app listens.
        platform::DefaultsSuite *defaults = &sharedDefaults();
        QMetaObject::invokeMethod(
            defaults,
            [defaults] {
                emit defaults->storageError(localized(QStringLiteral("integrations.error.unreadable-list")));
            },
            Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < stored->elements.size(); ++i) {
        const QJsonValue element = stored->elements.at(i);
        if (auto configuration = decodeEntry(element, i))
            entries_ << Entry(std::move(*configuration));
        else
            entries_ << Entry(element);
    }
}

std::optional<IntegrationConfigurationPtr> IntegrationRepositoryImplementation::decodeEntry(const QJsonValue &element,
                                                                                            int index) const {
    if (!element.isObject()) {
        reportUnreadable(index, QString(), QStringLiteral("not an object"));
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    const QJsonValue typeValue = object.value(QStringLiteral("type"));
    const QString type = typeValue.toString();
    const auto metatype = integrationConfigurationMetatypeFromRawValue(type);
    if (!typeValue.isString() || !metatype) {
        reportUnreadable(index, type, QStringLiteral("unknown type"));
        return std::nullopt;
    }
    const SupportedIntegration *integration = supported(*metatype);
    if (!integration) {
        reportUnreadable(index, type, QStringLiteral("no integration"));
        return std::nullopt;
    }
    try {
        IntegrationConfigurationPtr configuration = integration->decode(object.value(QStringLiteral("base")));
        if (configuration) return configuration;
        reportUnreadable(index, type, QStringLiteral("base"));
    } catch (const json::JsonError &error) {
        // The key path only: messages may quote stored values.
        reportUnreadable(index, type, error.within(QStringLiteral("base")).path());
    }
    return std::nullopt;
}

const SupportedIntegration *IntegrationRepositoryImplementation::supported(
    IntegrationConfigurationMetatype metatype) const {
    for (const SupportedIntegration &supported : supportedIntegrations_)
        if (supported.metatype == metatype) return &supported;
    return nullptr;
}

void IntegrationRepositoryImplementation::addConfiguration(IntegrationConfigurationPtr configuration) {
    if (!configuration) return;
    for (const IntegrationConfigurationPtr &stored : configurations_.value())
        if (stored->id() == configuration->id()) throw DuplicateConfiguration(configuration->displayName());
    QList<Entry> entries = entries_;
    entries << Entry(std::move(configuration));
    assign(std::move(entries));
}

void IntegrationRepositoryImplementation::updateConfiguration(IntegrationConfigurationPtr configuration) {
    if (!configuration) return;
    QList<Entry> entries = entries_;
    for (Entry &entry : entries) {
        const auto *stored = std::get_if<IntegrationConfigurationPtr>(&entry);
        if (stored && (*stored)->id() == configuration->id()) {
            entry = std::move(configuration);
            assign(std::move(entries));
            return;
        }
    }
}

void IntegrationRepositoryImplementation::removeConfiguration(IntegrationConfigurationPtr configuration) {
    if (!configuration) return;
    QList<Entry> entries;
    QList<IntegrationConfigurationPtr> removed;
    for (const Entry &entry : std::as_const(entries_)) {
        const auto *stored = std::get_if<IntegrationConfigurationPtr>(&entry);
        if (stored && (*stored)->id() == configuration->id())
            removed << *stored;
        else
            entries << entry;
    }
    assign(std::move(entries));
    for (const IntegrationConfigurationPtr &gone : std::as_const(removed)) removeData(gone);
}

void IntegrationRepositoryImplementation::removeData(const IntegrationConfigurationPtr &configuration) const {
    const SupportedIntegration *integration = supported(configuration->metatype());
    if (!integration) return;
    // Secrets are kept per account: leave them while another configuration
    // of the same integration still shows that account.
    const std::optional<QString> account = configuration->resourceName();
    if (account) {
        for (const IntegrationConfigurationPtr &other : configurations_.value())
            if (other->metatype() == configuration->metatype() && other->resourceName() == account) return;
    }
    spawn(tessa::removeConfigurationData(integration->integration, configuration), nullptr,
          "removing a configuration's data");
}

void IntegrationRepositoryImplementation::assign(QList<Entry> entries) {
    entries_ = std::move(entries);
    QList<IntegrationConfigurationPtr> configurations;
    for (const Entry &entry : std::as_const(entries_))
        if (const auto *configuration = std::get_if<IntegrationConfigurationPtr>(&entry))
            configurations << *configuration;
    configurations_.set(configurations);
    emit configurationsChanged();
    save();
    services_.set(makeServices(configurations));
    emit servicesChanged();
    secureConfigurations();
}

void IntegrationRepositoryImplementation::secureConfigurations() {
    const QList<IntegrationConfigurationPtr> configurations = configurations_.value();
    for (const IntegrationConfigurationPtr &configuration : configurations) {
        if (securing_.contains(configuration.get())) continue;
        const SupportedIntegration *integration = supported(configuration->metatype());
        if (!integration) continue;
        securing_.insert(configuration.get());
        spawn(secure(QPointer<IntegrationRepositoryImplementation>(this), integration->integration, configuration),
              this, "moving a configuration's secrets to the keychain");
    }
}

QCoro::Task<> IntegrationRepositoryImplementation::secure(QPointer<IntegrationRepositoryImplementation> self,
                                                          IntegrationPtr integration,
                                                          IntegrationConfigurationPtr configuration) {
    IntegrationConfigurationPtr secured;
    try {
        secured = co_await integration->secureConfiguration(configuration);
    } catch (...) {
        o11y::logError(std::current_exception());
    }
    if (!self) co_return;
    self->securing_.remove(configuration.get());
    if (!secured) co_return;
    // Only over the very configuration that was secured: an edit or a
    // removal meanwhile wins.
    const QList<IntegrationConfigurationPtr> configurations = self->configurations_.value();
    for (const IntegrationConfigurationPtr &stored : configurations)
        if (stored == configuration) {
            self->updateConfiguration(std::move(secured));
            co_return;
        }
}

void IntegrationRepositoryImplementation::save() {
    platform::DefaultsSuite &defaults = sharedDefaults();
    const QString key = QString::fromLatin1(storageKey);
    if (unreadableValue_) {
        if (const auto unreadable = defaults.object(key))
            defaults.setObject(QString::fromLatin1(unreadableStorageKey), *unreadable);
        unreadableValue_ = false;
    }
    StoredElements stored;
    for (const Entry &entry : entries_) {
        if (const auto *configuration = std::get_if<IntegrationConfigurationPtr>(&entry))
            stored.elements.append(storedElement(**configuration));
        else
            stored.elements.append(std::get<QJsonValue>(entry));
    }
    configurationCache().setValue(stored);
}

QList<ShortenerServicePtr> IntegrationRepositoryImplementation::makeServices(
    const QList<IntegrationConfigurationPtr> &configurations) const {
    QList<ShortenerServicePtr> services;
    for (const SupportedIntegration &supported : supportedIntegrations_) {
        QList<IntegrationConfigurationPtr> own;
        for (const IntegrationConfigurationPtr &configuration : configurations)
            if (configuration->metatype() == supported.metatype) own << configuration;
        const bool displayUsername = own.size() >= 2;
        for (const IntegrationConfigurationPtr &configuration : std::as_const(own))
            services << supported.integration->makeService(*configuration, displayUsername);
    }
    return services;
}

}  // namespace tessa

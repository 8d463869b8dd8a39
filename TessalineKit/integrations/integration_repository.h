#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/model/localized_error.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tessa {

namespace platform {
class CloudStore;
class HttpClient;
class Keychain;
}  // namespace platform

class ShortenerService;

using ShortenerServicePtr = std::shared_ptr<ShortenerService>;

// One supported integration together with the concrete type of its
// configurations: the stored "type" it owns and how to read a stored "base"
// object of that type.
struct SupportedIntegration {
    IntegrationPtr integration;
    IntegrationConfigurationMetatype metatype;
    // Throws json::JsonError when the object is not such a configuration.
    std::function<IntegrationConfigurationPtr(const QJsonValue &)> decode;

    // For an IntegrationOf<C> whose C reads itself with C::fromJson.
    template <typename I>
    static SupportedIntegration of(std::shared_ptr<I> integration, IntegrationConfigurationMetatype metatype) {
        using C = typename I::Configuration;
        return SupportedIntegration{std::move(integration), metatype,
                                    [](const QJsonValue &value) -> IntegrationConfigurationPtr {
                                        return std::make_shared<const C>(C::fromJson(value));
                                    }};
    }
};

// The integrations of the product, in the order in which they are offered and
// in which their services are listed. `store`, `http` and `keychain` must
// outlive the integrations and their services.
QList<SupportedIntegration> defaultSupportedIntegrations(platform::CloudStore &store, platform::HttpClient &http,
                                                         platform::Keychain &keychain);

// addConfiguration() of a configuration whose id is already stored.
class DuplicateConfiguration : public LocalizedError {
public:
    // `resource`: the refused configuration's display name.
    explicit DuplicateConfiguration(QString resource) : resource_(std::move(resource)) {}
    const QString &resource() const { return resource_; }
    QString errorDescription() const override;
    // The format "integrations.error.duplicate" with the display name.
    QString localizedDescription() const override;

private:
    QString resource_;
};

// The registry of supported integrations and the store of the user's
// configurations of them, with one shortener service per configuration.
//
// `configurations` and `services` are published values: a subscriber gets
// the current list at once, then every assigned list, synchronously on the
// assigning thread (a change of configurations is delivered before the
// services built from it). The signals follow each assignment.
class IntegrationRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Fixed for the repository's life.
    virtual QList<IntegrationPtr> supportedIntegrations() const = 0;

    // In the user's order of adding.
    virtual QList<IntegrationConfigurationPtr> configurations() const = 0;
    virtual Publisher<QList<IntegrationConfigurationPtr>> &configurationsPublisher() = 0;

    // Grouped by integration in the supported order, then in the order of
    // the configurations. Rebuilt (new objects) on every change.
    virtual QList<ShortenerServicePtr> services() const = 0;
    virtual Publisher<QList<ShortenerServicePtr>> &servicesPublisher() = 0;

    // Appends the configuration; DuplicateConfiguration when its id is
    // stored already (nothing changes then).
    virtual void addConfiguration(IntegrationConfigurationPtr configuration) = 0;
    // Replaces the stored configuration with the same id, in place; an id
    // that is not stored is ignored.
    virtual void updateConfiguration(IntegrationConfigurationPtr configuration) = 0;
    // Removes every stored configuration with that id, and then the secrets
    // its integration kept for it.
    virtual void removeConfiguration(IntegrationConfigurationPtr configuration) = 0;

signals:
    void configurationsChanged();
    void servicesChanged();
};

// Stores a configuration an integration's form made: appended when new
// (DuplicateConfiguration when its id is stored already), or put over the
// stored one of its id when `editing` (LocalizedErrorWithKey
// "integrations.error.edit-not-stored" when there is none). Only then does
// the integration write the secrets the configuration holds
// (storeConfigurationData), so a refused add changes nothing, the keychain
// included. When that write fails the list goes back to what it was and the
// error is thrown.
QCoro::Task<> storeConfiguration(std::shared_ptr<IntegrationRepository> repository, IntegrationPtr integration,
                                 IntegrationConfigurationPtr configuration, bool editing);

// Keeps the configurations under "integrations" in the shared defaults
// suite: a JSON array of {"type": <metatype raw value>, "base": <the
// configuration's own object>}, in the list's order.
//
// Stored entries this build cannot read (a type with no supported
// integration, or a broken object) are reported once, kept as they are and
// written back unchanged at their place, so a save never drops them. A
// stored value that is not an array at all is copied to
// "integrations.unreadable" before it is first overwritten.
//
// A configuration that keeps secrets in the clear (an older build's, or one
// carried over from the previous generation) is stored as it is at once and
// handed to its integration's secureConfiguration() in the background, on
// reading and on every add or update; the secured configuration replaces it
// (and is saved) unless it was changed or removed meanwhile. When the
// keychain fails the error is logged and the clear values stay: nothing is
// dropped, and the next change tries again.
//
// Works on the caller's thread, without locking.
class IntegrationRepositoryImplementation final : public IntegrationRepository {
    Q_OBJECT
public:
    static constexpr auto storageKey = "integrations";
    static constexpr auto unreadableStorageKey = "integrations.unreadable";

    // `supportedIntegrations` in the order to offer them (normally
    // defaultSupportedIntegrations()). Reads the stored configurations and
    // builds their services; writes nothing until a configuration's clear
    // secrets have been moved to the keychain.
    explicit IntegrationRepositoryImplementation(QList<SupportedIntegration> supportedIntegrations,
                                                 QObject *parent = nullptr);
    ~IntegrationRepositoryImplementation() override;

    QList<IntegrationPtr> supportedIntegrations() const override;
    QList<IntegrationConfigurationPtr> configurations() const override { return configurations_.value(); }
    Publisher<QList<IntegrationConfigurationPtr>> &configurationsPublisher() override { return configurations_; }
    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }

    void addConfiguration(IntegrationConfigurationPtr configuration) override;
    void updateConfiguration(IntegrationConfigurationPtr configuration) override;
    void removeConfiguration(IntegrationConfigurationPtr configuration) override;

private:
    // A stored element: a configuration, or an element kept as read.
    using Entry = std::variant<IntegrationConfigurationPtr, QJsonValue>;

    void load();
    std::optional<IntegrationConfigurationPtr> decodeEntry(const QJsonValue &element, int index) const;
    const SupportedIntegration *supported(IntegrationConfigurationMetatype metatype) const;
    // Publishes the configurations of `entries`, saves, rebuilds services.
    void assign(QList<Entry> entries);
    void save();
    QList<ShortenerServicePtr> makeServices(const QList<IntegrationConfigurationPtr> &configurations) const;
    void removeData(const IntegrationConfigurationPtr &configuration) const;
    void secureConfigurations();
    static QCoro::Task<> secure(QPointer<IntegrationRepositoryImplementation> self, IntegrationPtr integration,
                                IntegrationConfigurationPtr configuration);

    QList<SupportedIntegration> supportedIntegrations_;
    QList<Entry> entries_;
    Published<QList<IntegrationConfigurationPtr>> configurations_;
    Published<QList<ShortenerServicePtr>> services_;
    // The stored value could not be read as an array; set it aside before
    // the first save.
    bool unreadableValue_ = false;
    // Configurations whose secrets are being moved to the keychain.
    QSet<const IntegrationConfiguration *> securing_;
};

}  // namespace tessa

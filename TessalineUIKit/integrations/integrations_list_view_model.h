#pragma once

#include "TessalineKit/account/router.h"
#include "TessalineKit/integrations/integration.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The connected shortening services of the settings window: the stored
// configurations, the integrations to add, and the configuration screen's
// model while one is open (for a new configuration or to edit one).
// Integrations that need no settings are added at once. Changes go to the
// integration repository; the list follows what it publishes, on a later
// turn of the event loop.
class IntegrationsListViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    // Each {"id", "integrationID", "name", "account" (may be empty), "logo"
    // (a question-mark symbol for an integration no longer supported),
    // "knownIntegration", "editable", "removalTitle" (the remove
    // confirmation's title, naming the account too: two accounts of one
    // service share the name)}, in the repository's order.
    Q_PROPERTY(QVariantList configurations READ configurationEntries NOTIFY configurationsChanged)
    // Each {"id", "name", "logo"}, in the registry's order; read afresh.
    Q_PROPERTY(QVariantList supportedIntegrations READ supportedIntegrationEntries CONSTANT)
    Q_PROPERTY(
        bool isSetupFlowVisible READ isSetupFlowVisible WRITE setSetupFlowVisible NOTIFY isSetupFlowVisibleChanged)
    Q_PROPERTY(tessa::ui::IntegrationConfigurationViewModel *setupConfigurationViewModel READ
                   setupConfigurationViewModel NOTIFY setupConfigurationViewModelChanged)
    Q_PROPERTY(tessa::ui::IntegrationConfigurationViewModel *editingConfigurationViewModel READ
                   editingConfigurationViewModel NOTIFY editingConfigurationViewModelChanged)

public:
    // `dependencies` (and `router`, the global one when null) must outlive
    // the model.
    explicit IntegrationsListViewModel(DependencyContainer &dependencies = AppServices::container(),
                                       Router *router = nullptr, QObject *parent = nullptr);
    ~IntegrationsListViewModel() override;

    const QList<IntegrationConfigurationPtr> &configurations() const { return configurations_; }
    QVariantList configurationEntries() const;
    QList<IntegrationPtr> supportedIntegrations() const;
    QVariantList supportedIntegrationEntries() const;

    bool isSetupFlowVisible() const { return isSetupFlowVisible_; }
    void setSetupFlowVisible(bool visible);
    IntegrationConfigurationViewModel *setupConfigurationViewModel() const { return setup_; }
    IntegrationConfigurationViewModel *editingConfigurationViewModel() const { return editing_; }

    // Shows the picker.
    Q_INVOKABLE void didPressAddButton();
    // Records the choice, then adds an integration without settings at once
    // (false) or opens its configuration screen (true).
    bool showSetupFlow(const IntegrationPtr &integration);
    Q_INVOKABLE bool showSetupFlow(const QString &integrationID);
    // Opens the configuration screen of a stored configuration; nothing when
    // its integration is not supported.
    Q_INVOKABLE void startEditing(const QString &configurationID);
    Q_INVOKABLE void remove(const QString &configurationID);
    // The sheets' own dismissal.
    Q_INVOKABLE void dismissSetup();
    Q_INVOKABLE void dismissEditing();

    // The direct set-up of the last showSetupFlow() for an integration
    // without settings (for tests to await).
    QCoro::Task<> addDirectly(IntegrationPtr integration);

signals:
    void configurationsChanged();
    void isSetupFlowVisibleChanged();
    void setupConfigurationViewModelChanged();
    void editingConfigurationViewModelChanged();

private:
    void setConfigurations(const QList<IntegrationConfigurationPtr> &configurations);
    void setSetup(IntegrationConfigurationViewModel *model);
    void setEditing(IntegrationConfigurationViewModel *model);
    IntegrationConfigurationPtr configuration(const QString &id) const;

    DependencyContainer &dependencies_;
    QPointer<Router> router_;
    QList<IntegrationConfigurationPtr> configurations_;
    bool isSetupFlowVisible_ = false;
    IntegrationConfigurationViewModel *setup_ = nullptr;
    IntegrationConfigurationViewModel *editing_ = nullptr;
};

}  // namespace tessa::ui

/*
 * Turns the repository's published configurations and supported integrations into maps for QML,
 * and opens or closes the models of the set-up and editing screens. Changes travel in a circle: an
 * add or removal goes to the repository, and configurations_ is replaced when the repository
 * publishes its next list. The two screen models are children of the list model, replaced through
 * setSetup() and setEditing(). Callbacks and the coroutine hold a QPointer to the list model,
 * since they may run after it is gone.
 */
#include "TessalineUIKit/integrations/integrations_list_view_model.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"

#include <QVariantMap>

namespace tessa::ui {

namespace {

QString logoName(const IntegrationLogoResource &logo) { return logo.name(); }

// A model that goes away after whatever of its run is still on the stack.
void release(IntegrationConfigurationViewModel *model) {
    if (model) model->deleteLater();
}

}  // namespace

// Until the first list arrives configurations_ is empty, so startEditing() and remove() find no id
// and do nothing.
IntegrationsListViewModel::IntegrationsListViewModel(DependencyContainer &dependencies, Router *router, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies), router_(router) {
    // Each list, the current one included, arrives on a later loop turn.
    subscribeToLaterValues(
        dependencies_.integrationRepository()->configurationsPublisher(), this,
        [this](const QList<IntegrationConfigurationPtr> &list) { setConfigurations(list); }, false);
}

IntegrationsListViewModel::~IntegrationsListViewModel() = default;

void IntegrationsListViewModel::setConfigurations(const QList<IntegrationConfigurationPtr> &configurations) {
    // Stored before the signal, because configurationEntries() reads the member when QML reacts to
    // it.
    configurations_ = configurations;
    emit configurationsChanged();
}

QVariantList IntegrationsListViewModel::configurationEntries() const {
    QVariantList out;
    const QList<IntegrationPtr> integrations = supportedIntegrations();
    for (const IntegrationConfigurationPtr &c : configurations_) {
        // The first supported integration with the id; none: a question mark.
        std::optional<QString> logo;
        for (const IntegrationPtr &i : integrations)
            if (!logo && i->id() == c->integrationID()) logo = logoName(i->logo());
        const std::optional<QString> account = c->resourceName();
        // With the name "Work" and the account "ann" this gives "Work (ann)"; without an account,
        // just "Work". The two-argument arg() substitutes in one pass, so a "%2" inside the name
        // stays as typed.
        const QString removed = account ? QStringLiteral("%1 (%2)").arg(c->displayName(), *account) : c->displayName();
        out.append(QVariantMap{
            {"id", c->id()},
            {"integrationID", c->integrationID()},
            {"name", c->displayName()},
            {"account", c->resourceName().value_or(QString())},
            {"logo", logo.value_or(QStringLiteral("dialog-question-symbolic"))},
            {"knownIntegration", logo.has_value()},
            {"editable", c->isEditable()},
            {"removalTitle", localizedFormat(QStringLiteral("settings.integrations.delete-dialog.title"), {removed})}});
    }
    return out;
}

QList<IntegrationPtr> IntegrationsListViewModel::supportedIntegrations() const {
    return dependencies_.integrationRepository()->supportedIntegrations();
}

QVariantList IntegrationsListViewModel::supportedIntegrationEntries() const {
    QVariantList out;
    for (const IntegrationPtr &i : supportedIntegrations())
        out.append(QVariantMap{{"id", i->id()}, {"name", i->name()}, {"logo", logoName(i->logo())}});
    return out;
}

void IntegrationsListViewModel::setSetupFlowVisible(bool visible) {
    // An unchanged value emits nothing, so a binding that writes the flag back cannot loop.
    if (visible == isSetupFlowVisible_) return;
    isSetupFlowVisible_ = visible;
    emit isSetupFlowVisibleChanged();
}

void IntegrationsListViewModel::didPressAddButton() { setSetupFlowVisible(true); }

// False has two meanings here: no supported integration has the id, or the one found was added
// without a screen.
bool IntegrationsListViewModel::showSetupFlow(const QString &integrationID) {
    for (const IntegrationPtr &integration : supportedIntegrations())
        if (integration->id() == integrationID) return showSetupFlow(integration);
    return false;
}

bool IntegrationsListViewModel::showSetupFlow(const IntegrationPtr &integration) {
    Analytics::track(QStringLiteral("connect_integration"),
                     {{QStringLiteral("integration"), integration->id()}, {QStringLiteral("context"), "settings"}});
    if (integration->configurationType().kind() == IntegrationConfigurationType::Kind::none) {
        spawn(addDirectly(integration), this, "add integration");
        return false;
    }
    // Both callbacks run from inside the model they dismiss. That works because setSetup()
    // releases it with deleteLater(), so the model and its closures last until the call has
    // returned. Cancel leaves isSetupFlowVisible_ as it is, which returns the user to the picker;
    // completion clears it as well.
    QPointer<IntegrationsListViewModel> self(this);
    auto *model = new IntegrationConfigurationViewModel(
        dependencies_, integration, nullptr,
        [self] {
            if (self) self->setSetup(nullptr);
        },
        [self] {
            if (!self) return;
            self->setSetup(nullptr);
            self->setSetupFlowVisible(false);
        },
        router_, this);
    setSetup(model);
    return true;
}

// Takes the pointer by value, so the coroutine keeps the integration alive while it is suspended.
QCoro::Task<> IntegrationsListViewModel::addDirectly(IntegrationPtr integration) {
    QPointer<IntegrationsListViewModel> self(this);
    const std::shared_ptr<IntegrationRepository> repository = dependencies_.integrationRepository();
    std::exception_ptr failure;
    try {
        // Integrations without settings ignore the texts.
        QCoro::Task<IntegrationConfigurationPtr> call = integration->createConfiguration({}, {}, {});
        IntegrationConfigurationPtr configuration = co_await call;
        // The list model may have been destroyed during the wait; the new configuration is then
        // dropped, not stored.
        if (!self) co_return;
        repository->addConfiguration(std::move(configuration));
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed call skips the check above, so self is tested again before setErrorTexts() touches
    // the model.
    if (!self || !failure) co_return;
    // Rethrown to sort it by type: a LocalizedError has texts for the alert, other exceptions end
    // here silently.
    try {
        std::rethrow_exception(failure);
    } catch (const LocalizedError &error) {
        setErrorTexts(AnyLocalizedError::from(error));
    } catch (...) {
        // Not shown: nothing the user could act on.
    }
}

void IntegrationsListViewModel::startEditing(const QString &configurationID) {
    const IntegrationConfigurationPtr configuration = this->configuration(configurationID);
    if (!configuration) return;
    IntegrationPtr integration;
    for (const IntegrationPtr &i : supportedIntegrations()) {
        if (i->id() == configuration->integrationID()) {
            integration = i;
            break;
        }
    }
    if (!integration) return;
    QPointer<IntegrationsListViewModel> self(this);
    // One closure serves as cancel and completion, since both just close the screen; an edited
    // entry reaches the list through the publisher.
    const auto close = [self] {
        if (self) self->setEditing(nullptr);
    };
    setEditing(
        new IntegrationConfigurationViewModel(dependencies_, integration, configuration, close, close, router_, this));
}

// The id is looked up in the last published list, and an unknown one is ignored. configurations_
// itself is not changed here.
void IntegrationsListViewModel::remove(const QString &configurationID) {
    if (IntegrationConfigurationPtr configuration = this->configuration(configurationID))
        dependencies_.integrationRepository()->removeConfiguration(configuration);
}

void IntegrationsListViewModel::dismissSetup() { setSetup(nullptr); }

void IntegrationsListViewModel::dismissEditing() { setEditing(nullptr); }

IntegrationConfigurationPtr IntegrationsListViewModel::configuration(const QString &id) const {
    for (const IntegrationConfigurationPtr &c : configurations_)
        if (c->id() == id) return c;
    return nullptr;
}

// The order matters: the member changes first, then the signal lets bindings move off the old
// model, and then that model is released. Passing the current model again returns early, as going
// on would release the one still in use.
void IntegrationsListViewModel::setSetup(IntegrationConfigurationViewModel *model) {
    if (model == setup_) return;
    IntegrationConfigurationViewModel *old = setup_;
    setup_ = model;
    emit setupConfigurationViewModelChanged();
    release(old);
}

// Follows the same order as setSetup(), but on its own member, so opening or closing an edit
// leaves a set-up in progress alone.
void IntegrationsListViewModel::setEditing(IntegrationConfigurationViewModel *model) {
    if (model == editing_) return;
    IntegrationConfigurationViewModel *old = editing_;
    editing_ = model;
    emit editingConfigurationViewModelChanged();
    release(old);
}

}  // namespace tessa::ui

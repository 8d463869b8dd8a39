#include "TessalineUIKit/onboarding/onboarding_get_started_view_model.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace tessa::ui {

namespace {

using Feature = OnboardingGetStartedViewModel::Feature;

struct Row {
    Feature feature;
    const char *icon;
    const char *key;  // "<key>.title" and "<key>.description"
    const char *event;
};

// Symbols are the desktop icon theme's names (or our own drawings).
constexpr Row table[] = {
    {Feature::customDomains, "network-workgroup-symbolic", "onboarding.get-started.custom-domain",
     "onboarding_get_started_open_custom_domains"},
    {Feature::hotkeys, "input-keyboard-symbolic", "onboarding.get-started.hotkeys",
     "onboarding_get_started_open_hotkey"},
    {Feature::autoShort, "app.bolt", "onboarding.get-started.auto-short", "onboarding_get_started_open_auto_short"},
    {Feature::phoneApp, "phone-symbolic", "onboarding.get-started.ios", "onboarding_get_started_open_ios_ad"},
    {Feature::widgets, "view-app-grid-symbolic", "onboarding.get-started.widgets",
     "onboarding_get_started_open_widget_teaser"},
    {Feature::extensions, "send-to-symbolic", "onboarding.get-started.extensions",
     "onboarding_get_started_open_extension_teaser"},
    {Feature::desktopApp, "computer-symbolic", "onboarding.get-started.desktop", "onboarding_get_started_open_mac_ad"},
};

const Row &rowOf(Feature feature) {
    for (const Row &row : table)
        if (row.feature == feature) return row;
    return table[0];
}

void setFlag(bool &flag, bool value, OnboardingGetStartedViewModel *model,
             void (OnboardingGetStartedViewModel::*changed)()) {
    if (flag == value) return;
    flag = value;
    emit(model->*changed)();
}

}  // namespace

OnboardingGetStartedViewModel::OnboardingGetStartedViewModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      isCustomDomainEntryVisible_(!dependencies.integrationRepository() ||
                                  dependencies.integrationRepository()->configurations().isEmpty()) {}

void OnboardingGetStartedViewModel::setShowCustomDomainSetupSheet(bool show) {
    if (show && !showCustomDomainSetupSheet_) {
        QPointer<OnboardingGetStartedViewModel> self(this);
        CustomDomainSetupViewModel *old = customDomainSetup_;
        customDomainSetup_ = new CustomDomainSetupViewModel(
            dependencies_,
            [self] {
                if (self) self->setShowCustomDomainSetupSheet(false);
            },
            this);
        QQmlEngine::setObjectOwnership(customDomainSetup_, QQmlEngine::CppOwnership);
        emit customDomainSetupViewModelChanged();
        // The closing sheet's page may still be reading it.
        if (old) old->deleteLater();
    }
    setFlag(showCustomDomainSetupSheet_, show, this, &OnboardingGetStartedViewModel::showCustomDomainSetupSheetChanged);
}

void OnboardingGetStartedViewModel::setShowCrossPlatformAdSheet(bool show) {
    setFlag(showCrossPlatformAdSheet_, show, this, &OnboardingGetStartedViewModel::showCrossPlatformAdSheetChanged);
}

void OnboardingGetStartedViewModel::setShowWidgetAdSheet(bool show) {
    setFlag(showWidgetAdSheet_, show, this, &OnboardingGetStartedViewModel::showWidgetAdSheetChanged);
}

void OnboardingGetStartedViewModel::setShowExtensionAdSheet(bool show) {
    setFlag(showExtensionAdSheet_, show, this, &OnboardingGetStartedViewModel::showExtensionAdSheetChanged);
}

void OnboardingGetStartedViewModel::setIdiom(int idiom) {
    if (idiom == idiom_) return;
    idiom_ = idiom;
    emit idiomChanged();
}

QList<Feature> OnboardingGetStartedViewModel::features() const {
    QList<Feature> features;
    if (isCustomDomainEntryVisible_) features << Feature::customDomains;
    if (idiom_ == Idiom::Mobile)
        features << Feature::widgets << Feature::extensions << Feature::desktopApp;
    else
        features << Feature::hotkeys << Feature::autoShort << Feature::phoneApp;
    return features;
}

QVariantList OnboardingGetStartedViewModel::rows() const {
    QVariantList rows;
    for (const Feature feature : features()) {
        const Row &row = rowOf(feature);
        const QString key = QLatin1String(row.key);
        rows << QVariantMap{{QStringLiteral("icon"), QLatin1String(row.icon)},
                            {QStringLiteral("title"), localized(key + QStringLiteral(".title"))},
                            {QStringLiteral("description"), localized(key + QStringLiteral(".description"))}};
    }
    return rows;
}

void OnboardingGetStartedViewModel::activate(int index) {
    const QList<Feature> shown = features();
    if (index < 0 || index >= shown.size()) return;
    const Feature feature = shown[index];
    Analytics::track(QLatin1String(rowOf(feature).event));
    Navigation &navigation = dependencies_.navigation();
    switch (feature) {
    case Feature::customDomains: openCustomDomains(idiom_ == Idiom::Desktop); return;
    case Feature::hotkeys: emit navigation.showSettings(PreferencesTab::Hotkeys); return;
    case Feature::autoShort: emit navigation.showSettings(PreferencesTab::AutoShort); return;
    case Feature::phoneApp:
    case Feature::desktopApp: setShowCrossPlatformAdSheet(true); return;
    case Feature::widgets: setShowWidgetAdSheet(true); return;
    case Feature::extensions: setShowExtensionAdSheet(true); return;
    }
}

void OnboardingGetStartedViewModel::openCustomDomains(bool isDesktop) {
    if (isDesktop)
        emit dependencies_.navigation().showSettings(PreferencesTab::CustomDomains);
    else
        setShowCustomDomainSetupSheet(true);
}

void OnboardingGetStartedViewModel::appeared() { Analytics::track(QStringLiteral("onboarding_view_get_started")); }

}  // namespace tessa::ui

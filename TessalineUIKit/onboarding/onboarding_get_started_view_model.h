#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/idiom.h"
#include "TessalineUIKit/domains/custom_domain_setup_view_model.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The get-started page: shortcuts to what a new user may set up next. Each
// row records its usage event, then opens its settings tab (through the
// navigation) or sets its sheet's flag. The desktop offers hotkeys,
// automatic shortening and the phone app; the phone layout widgets, the
// share extension and the desktop app; both put the custom-domain row
// first while no integration is configured (read once, at creation). The
// phone layout's custom-domain row opens the set-up flow as a sheet: a new
// flow for each opening, whose close clears the sheet's flag.
class OnboardingGetStartedViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isCustomDomainEntryVisible READ isCustomDomainEntryVisible CONSTANT)
    Q_PROPERTY(bool showCustomDomainSetupSheet READ showCustomDomainSetupSheet WRITE setShowCustomDomainSetupSheet
                   NOTIFY showCustomDomainSetupSheetChanged)
    // The set-up flow shown in that sheet; null before its first opening.
    Q_PROPERTY(tessa::ui::CustomDomainSetupViewModel *customDomainSetupViewModel READ customDomainSetupViewModel NOTIFY
                   customDomainSetupViewModelChanged)
    Q_PROPERTY(bool showCrossPlatformAdSheet READ showCrossPlatformAdSheet WRITE setShowCrossPlatformAdSheet NOTIFY
                   showCrossPlatformAdSheetChanged)
    Q_PROPERTY(bool showWidgetAdSheet READ showWidgetAdSheet WRITE setShowWidgetAdSheet NOTIFY showWidgetAdSheetChanged)
    Q_PROPERTY(bool showExtensionAdSheet READ showExtensionAdSheet WRITE setShowExtensionAdSheet NOTIFY
                   showExtensionAdSheetChanged)
    // Idiom::Desktop unless the page says otherwise.
    Q_PROPERTY(int idiom READ idiom WRITE setIdiom NOTIFY idiomChanged)
    // The rows in order: {icon, title, description}, texts resolved.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY idiomChanged)

public:
    enum class Feature { customDomains, hotkeys, autoShort, phoneApp, widgets, extensions, desktopApp };

    explicit OnboardingGetStartedViewModel(DependencyContainer &dependencies = AppServices::container(),
                                           QObject *parent = nullptr);

    bool isCustomDomainEntryVisible() const { return isCustomDomainEntryVisible_; }
    bool showCustomDomainSetupSheet() const { return showCustomDomainSetupSheet_; }
    void setShowCustomDomainSetupSheet(bool show);
    CustomDomainSetupViewModel *customDomainSetupViewModel() const { return customDomainSetup_; }
    bool showCrossPlatformAdSheet() const { return showCrossPlatformAdSheet_; }
    void setShowCrossPlatformAdSheet(bool show);
    bool showWidgetAdSheet() const { return showWidgetAdSheet_; }
    void setShowWidgetAdSheet(bool show);
    bool showExtensionAdSheet() const { return showExtensionAdSheet_; }
    void setShowExtensionAdSheet(bool show);
    int idiom() const { return idiom_; }
    void setIdiom(int idiom);

    QList<Feature> features() const;
    QVariantList rows() const;

    // A press on row `index`: its event, then its effect.
    Q_INVOKABLE void activate(int index);
    // The settings' custom-domains tab on the desktop; elsewhere the set-up
    // sheet.
    Q_INVOKABLE void openCustomDomains(bool isDesktop);
    // Each time the page shows.
    Q_INVOKABLE void appeared();

signals:
    void showCustomDomainSetupSheetChanged();
    void customDomainSetupViewModelChanged();
    void showCrossPlatformAdSheetChanged();
    void showWidgetAdSheetChanged();
    void showExtensionAdSheetChanged();
    void idiomChanged();

private:
    DependencyContainer &dependencies_;
    bool isCustomDomainEntryVisible_;
    bool showCustomDomainSetupSheet_ = false;
    CustomDomainSetupViewModel *customDomainSetup_ = nullptr;
    bool showCrossPlatformAdSheet_ = false;
    bool showWidgetAdSheet_ = false;
    bool showExtensionAdSheet_ = false;
    int idiom_ = Idiom::Desktop;
};

}  // namespace tessa::ui

#include "TessalineUIKit/onboarding/onboarding_teaser_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"

#include <QVariantMap>

namespace tessa::ui {

namespace {

struct Step {
    const char *text;
    const char *image;
};

constexpr Step widgetSteps[] = {
    {"widget-teaser.step-1", "widget-sheet-step-1"},
    {"widget-teaser.step-2", "widget-sheet-step-2"},
    {"widget-teaser.step-3", "widget-sheet-step-3"},
};
constexpr Step extensionSteps[] = {
    {"extension-teaser.step-1", "extension-teaser.browsers"},
    {"extension-teaser.step-2", "extension-teaser.url"},
    {"extension-teaser.step-3", "extension-teaser.share"},
    {"extension-teaser.step-4", "extension-teaser.extension"},
};

}  // namespace

OnboardingTeaserModel::OnboardingTeaserModel(QObject *parent) : QObject(parent) {}

void OnboardingTeaserModel::setKind(Kind kind) {
    if (kind == kind_) return;
    const bool wasShowingSteps = showSteps();
    kind_ = kind;
    emit kindChanged();
    if (showSteps() != wasShowingSteps) emit showStepsChanged();
}

QVariantList OnboardingTeaserModel::steps() const {
    QVariantList steps;
    auto add = [&steps](const auto &table) {
        int number = 0;
        for (const Step &step : table)
            steps << QVariantMap{{QStringLiteral("number"), stepNumber(++number)},
                                 {QStringLiteral("text"), localized(QLatin1String(step.text))},
                                 {QStringLiteral("image"), QLatin1String(step.image)}};
    };
    if (kind_ == Kind::Widget)
        add(widgetSteps);
    else
        add(extensionSteps);
    return steps;
}

void OnboardingTeaserModel::continueToSteps() {
    if (showSteps()) return;
    showSteps_ = true;
    emit showStepsChanged();
    Analytics::track(QStringLiteral("widget_modal_show_steps"));
}

QString OnboardingTeaserModel::stepNumber(int number, const QLocale &locale) {
    QString text = locale.toString(number);
    while (text.size() < 2 * locale.zeroDigit().size()) text.prepend(locale.zeroDigit());
    return text;
}

void CrossPlatformAdvertModel::appeared() { Analytics::track(QStringLiteral("onboarding_view_cross_platform_advert")); }

void CrossPlatformAdvertModel::openWebsite() {
    Analytics::track(QStringLiteral("onboarding_click_cross_platform_advert"));
    URLOpener::open(ServiceAddresses::website.url());
}

}  // namespace tessa::ui

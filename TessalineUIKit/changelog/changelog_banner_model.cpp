#include "TessalineUIKit/changelog/changelog_banner_model.h"

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/user_default_storage.h"

namespace tessa::ui {

ChangelogBannerModel::ChangelogBannerModel(QObject *parent)
    : ChangelogBannerModel(*AppServices::stores().standardDefaults, AppVersion::current(), nullptr, parent) {}

ChangelogBannerModel::ChangelogBannerModel(const platform::DefaultsSuite &standard, const AppVersion &current,
                                           Navigation *navigation, QObject *parent)
    : QObject(parent), visible_(isDue(standard, current)), navigation_(navigation) {}

bool ChangelogBannerModel::isDue(const platform::DefaultsSuite &standard, const AppVersion &current) {
    const std::optional<AppVersion> first = AppVersion::firstLaunchedVersion(standard);
    if (!first || *first == current) return false;
    return !UserDefaultStorage<bool>(QLatin1String(dismissKey)).hasValue();
}

void ChangelogBannerModel::setBannerVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    emit bannerVisibleChanged();
}

void ChangelogBannerModel::setNavigation(Navigation *navigation) {
    if (navigation == navigation_) return;
    navigation_ = navigation;
    emit navigationChanged();
}

void ChangelogBannerModel::dismiss() {
    Analytics::track(QStringLiteral("history_dismiss_changelog_banner"));
    setBannerVisible(false);
    UserDefaultStorage<bool>(QLatin1String(dismissKey)).setValue(true);
}

void ChangelogBannerModel::learnMore() {
    Analytics::track(QStringLiteral("history_tap_learn_more_changelog_banner"));
    if (navigation_) emit navigation_->showChangelog();
}

}  // namespace tessa::ui

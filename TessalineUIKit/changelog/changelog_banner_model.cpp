#include "TessalineUIKit/changelog/changelog_banner_model.h"

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/user_default_storage.h"
#include "platform/defaults/defaults_suite.h"

namespace tessa::ui {

ChangelogBannerModel::ChangelogBannerModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent),
      shared_(dependencies.appStores().sharedDefaults ? *dependencies.appStores().sharedDefaults : sharedDefaults()) {
    const AppStores &stores = dependencies.appStores();
    visible_ = isDue(*stores.standardDefaults, shared_, AppVersion::current());
    // Another banner's dismissal (or another process's) hides this one too.
    connect(&shared_, &platform::DefaultsSuite::changed, this, [this](const QString &key) {
        if (key == QLatin1String(dismissKey) && shared_.contains(key)) setBannerVisible(false);
    });
}

bool ChangelogBannerModel::isDue(const platform::DefaultsSuite &standard, const platform::DefaultsSuite &shared,
                                 const AppVersion &current) {
    const std::optional<AppVersion> first = AppVersion::firstLaunchedVersion(standard);
    if (!first || *first == current) return false;
    return !shared.contains(QLatin1String(dismissKey));
}

void ChangelogBannerModel::setBannerVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    emit bannerVisibleChanged();
}

void ChangelogBannerModel::setShowChangelogSheet(bool show) {
    if (show == showSheet_) return;
    showSheet_ = show;
    emit showChangelogSheetChanged();
}

void ChangelogBannerModel::setNavigation(Navigation *navigation) {
    if (navigation == navigation_) return;
    navigation_ = navigation;
    emit navigationChanged();
}

void ChangelogBannerModel::dismiss() {
    Analytics::track(QStringLiteral("history_dismiss_changelog_banner"));
    setBannerVisible(false);
    // As UserDefaultStorage<bool> stores it: a Boolean of the suite.
    shared_.setBool(QLatin1String(dismissKey), true);
}

void ChangelogBannerModel::learnMore() {
    Analytics::track(QStringLiteral("history_tap_learn_more_changelog_banner"));
    if (navigation_)
        emit navigation_->showChangelog();
    else
        setShowChangelogSheet(true);
}

}  // namespace tessa::ui

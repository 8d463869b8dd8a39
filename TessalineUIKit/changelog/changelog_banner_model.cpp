#include "TessalineUIKit/changelog/changelog_banner_model.h"

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/user_default_storage.h"
#include "platform/defaults/defaults_suite.h"

namespace tessa::ui {

ChangelogBannerModel::ChangelogBannerModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent), dependencies_(dependencies) {
    const std::optional<AppVersion> first =
        AppVersion::firstLaunchedVersion(*dependencies.appStores().standardDefaults);
    // Never due for this version: nothing to show, nothing to watch.
    if (!first || *first == AppVersion::current()) return;
    platform::DefaultsSuite &shared = sharedSuite();
    visible_ = !shared.contains(QLatin1String(dismissKey));
    // Another banner's dismissal (or another process's) hides this one too.
    connect(&shared, &platform::DefaultsSuite::changed, this, [this, &shared](const QString &key) {
        if (key == QLatin1String(dismissKey) && shared.contains(key)) setBannerVisible(false);
    });
}

platform::DefaultsSuite &ChangelogBannerModel::sharedSuite() const {
    platform::DefaultsSuite *shared = dependencies_.appStores().sharedDefaults;
    return shared ? *shared : sharedDefaults();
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
    // As UserDefaultStorage<bool> stores it: a Boolean of the suite.
    sharedSuite().setBool(QLatin1String(dismissKey), true);
}

void ChangelogBannerModel::learnMore() {
    Analytics::track(QStringLiteral("history_tap_learn_more_changelog_banner"));
    if (navigation_) emit navigation_->showChangelog();
}

}  // namespace tessa::ui

#include "TessalineUIKit/settings/auto_short_settings_model.h"

#include "TessalineKit/model/analytics.h"
#include "platform/defaults/defaults_suite.h"

namespace tessa::ui {

AutoShortSettingsModel::AutoShortSettingsModel(platform::DefaultsSuite &defaults, std::function<void()> reloadSettings,
                                               QObject *parent)
    : QObject(parent), defaults_(defaults), reloadSettings_(std::move(reloadSettings)) {
    makeListModel();
    connect(&defaults_, &platform::DefaultsSuite::changed, this, [this](const QString &key) {
        if (key == isActiveKey) emit autoShortEnabledChanged();
        if (key == ignoreRootDomainKey) emit autoShortIgnoreRootDomainChanged();
        if (key == ruleKey) emit ruleChanged();
    });
}

bool AutoShortSettingsModel::autoShortEnabled() const { return defaults_.boolValue(isActiveKey); }

void AutoShortSettingsModel::setAutoShortEnabled(bool enabled) {
    defaults_.setBool(isActiveKey, enabled);
    if (reloadSettings_) reloadSettings_();
    Analytics::track(QStringLiteral("auto_short_enabled"), {{QStringLiteral("enabled"), enabled}});
}

bool AutoShortSettingsModel::autoShortIgnoreRootDomain() const { return defaults_.boolValue(ignoreRootDomainKey); }

void AutoShortSettingsModel::setAutoShortIgnoreRootDomain(bool ignore) {
    defaults_.setBool(ignoreRootDomainKey, ignore);
    if (reloadSettings_) reloadSettings_();
}

bool AutoShortSettingsModel::whitelistRule() const { return defaults_.string(ruleKey) == whitelistRaw; }

void AutoShortSettingsModel::setWhitelistRule(bool whitelist) {
    const bool changes = whitelist != whitelistRule();
    defaults_.setString(ruleKey, whitelist ? whitelistRaw : blacklistRaw);
    if (reloadSettings_) reloadSettings_();
    if (changes) makeListModel();
}

void AutoShortSettingsModel::makeListModel() {
    ListEditingModel *previous = listModel_;
    listModel_ = new ListEditingModel(whitelistRule() ? whitelistKey : blacklistKey, defaults_, reloadSettings_, this);
    emit listModelChanged();
    // The view may still hold the old one until it rebinds.
    if (previous) previous->deleteLater();
}

}  // namespace tessa::ui

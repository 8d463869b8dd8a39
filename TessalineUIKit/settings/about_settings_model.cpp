#include "TessalineUIKit/settings/about_settings_model.h"

#include "TessalineKit/container/app_version.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/localization.h"

namespace tessa::ui {

AboutSettingsModel::AboutSettingsModel(QObject *parent)
    : AboutSettingsModel(
          AppVersion::current().releaseVersion, [] { return QDate::currentDate(); }, parent) {}

AboutSettingsModel::AboutSettingsModel(QString releaseVersion, std::function<QDate()> today, QObject *parent)
    : QObject(parent), releaseVersion_(std::move(releaseVersion)), today_(std::move(today)) {}

QString AboutSettingsModel::versionText() const {
    return localizedFormat(QStringLiteral("settings.version"), {releaseVersion_});
}

QString AboutSettingsModel::copyrightText() const {
    return localizedFormat(QStringLiteral("settings.about.copyright"), {QString::number(today_().year())});
}

QUrl AboutSettingsModel::websiteAddress() { return ServiceAddresses::website.url(); }

QUrl AboutSettingsModel::feedbackAddress() { return WebAddresses::feedbackURL(); }

}  // namespace tessa::ui

#include "TessalineUIKit/settings/general_settings_model.h"

#include "platform/defaults/defaults_suite.h"

#include <QMetaProperty>

namespace tessa::ui {
namespace {

QMetaProperty enabledProperty(const QObject *object) {
    const QMetaObject *meta = object->metaObject();
    return meta->property(meta->indexOfProperty("isEnabled"));
}

}  // namespace

GeneralSettingsModel::GeneralSettingsModel(platform::DefaultsSuite &defaults, QObject *launchAtLogin, QObject *parent)
    : QObject(parent), defaults_(defaults), launchAtLogin_(launchAtLogin) {
    connect(&defaults_, &platform::DefaultsSuite::changed, this, [this](const QString &key) {
        if (key == rightClickToShortenKey) emit rightClickToShortenChanged();
    });
    if (launchAtLogin_) {
        const QMetaProperty property = enabledProperty(launchAtLogin_);
        if (property.hasNotifySignal()) {
            const int slot = metaObject()->indexOfSignal("launchAtLoginChanged()");
            QMetaObject::connect(launchAtLogin_, property.notifySignalIndex(), this, slot);
        }
    }
}

bool GeneralSettingsModel::rightClickToShorten() const { return defaults_.boolValue(rightClickToShortenKey); }

void GeneralSettingsModel::setRightClickToShorten(bool on) { defaults_.setBool(rightClickToShortenKey, on); }

bool GeneralSettingsModel::launchAtLogin() const {
    return launchAtLogin_ && launchAtLogin_->property("isEnabled").toBool();
}

void GeneralSettingsModel::setLaunchAtLogin(bool on) {
    if (!launchAtLogin_) return;
    launchAtLogin_->setProperty("isEnabled", on);
    // Also when the item refused: the switch goes back to what it says.
    emit launchAtLoginChanged();
}

}  // namespace tessa::ui

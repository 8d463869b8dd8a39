#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/settings/list_editing_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::ui {

// The automatic-shortening pane. The three switches read the standard suite
// on every access and write it on every change (the toggle hotkey writes it
// too, and the pane follows); after each write the shortening service reads
// its settings again. The host list shown is the current rule's, made anew
// when the rule changes.
class AutoShortSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool autoShortEnabled READ autoShortEnabled WRITE setAutoShortEnabled NOTIFY autoShortEnabledChanged)
    Q_PROPERTY(bool autoShortIgnoreRootDomain READ autoShortIgnoreRootDomain WRITE setAutoShortIgnoreRootDomain NOTIFY
                   autoShortIgnoreRootDomainChanged)
    // False: the block list rule; true: the allow list rule.
    Q_PROPERTY(bool whitelistRule READ whitelistRule WRITE setWhitelistRule NOTIFY ruleChanged)
    Q_PROPERTY(tessa::ui::ListEditingModel *listModel READ listModel NOTIFY listModelChanged)

public:
    static inline const QString isActiveKey = QStringLiteral("autoShortIsActive");
    static inline const QString ignoreRootDomainKey = QStringLiteral("autoShortIgnoreRootDomain");
    static inline const QString ruleKey = QStringLiteral("autoShortRule");
    static inline const QString blacklistKey = QStringLiteral("autoShortBlacklist");
    static inline const QString whitelistKey = QStringLiteral("autoShortWhitelist");
    static inline const QString blacklistRaw = QStringLiteral("AutoShortRuleBlacklist");
    // The stored spelling.
    static inline const QString whitelistRaw = QStringLiteral("AutoShortRuleWhilelist");

    // `defaults` must outlive the model. Without arguments (as the settings
    // window makes it): over the application's stores.
    explicit AutoShortSettingsModel(
        platform::DefaultsSuite &defaults = *AppServices::stores().standardDefaults,
        std::function<void()> reloadSettings = AppServices::stores().reloadShortenerSettings,
        QObject *parent = nullptr);

    bool autoShortEnabled() const;
    void setAutoShortEnabled(bool enabled);
    bool autoShortIgnoreRootDomain() const;
    void setAutoShortIgnoreRootDomain(bool ignore);
    bool whitelistRule() const;
    void setWhitelistRule(bool whitelist);
    ListEditingModel *listModel() const { return listModel_; }

signals:
    void autoShortEnabledChanged();
    void autoShortIgnoreRootDomainChanged();
    void ruleChanged();
    void listModelChanged();

private:
    void makeListModel();

    platform::DefaultsSuite &defaults_;
    std::function<void()> reloadSettings_;
    QPointer<ListEditingModel> listModel_;
};

}  // namespace tessa::ui

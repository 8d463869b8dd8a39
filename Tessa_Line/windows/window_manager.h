#pragma once

#include "Tessa_Line/window_layer.h"
#include "Tessa_Line/windows/window_memory.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace tessa::platform {
class DefaultsSuite;
class GlobalHotkeys;
class HotkeyStore;
}  // namespace tessa::platform

namespace tessa::ui {
class AboutSettingsModel;
class AccountSettingsViewModel;
class AffiliateAccountsListViewModel;
class AutoShortSettingsModel;
class CreateLinkModel;
class GeneralSettingsModel;
class HistoryContainerModel;
class HistoryViewModel;
class HotkeysSettingsModel;
class IntegrationsListViewModel;
class SettingsWindowModel;
}  // namespace tessa::ui

namespace tessa::app {

class HistoryActions;
class MiniHistoryViewModel;
class PopUpActions;
class PopUpWindow;

// The window layer: opens, brings forward and remembers the app's windows
// and the pop-up panel, and owns the one QML engine they are made with,
// made when the first of them needs it. Hands the container to the screens
// (AppServices) while it lives.
class WindowManager : public QObject, public WindowLayer {
    Q_OBJECT
public:
    explicit WindowManager(const WindowLayerContext &context, QObject *parent = nullptr);
    ~WindowManager() override;

    QQmlEngine &engine();
    bool hasEngine() const { return engine_ != nullptr; }
    // Gives the windows and the engine back after a quiet spell.
    WindowMemory &memory() { return memory_; }

    // An object of the QML type `type` of the app's module, made with
    // `properties` as its initial (and required) properties and given to
    // `owner`. Null, with the QML errors logged, when it cannot be made.
    QObject *create(const QString &type, const QVariantMap &properties, QObject *owner);
    // The QML file of `type` in the app's module.
    static QUrl typeUrl(const QString &type);

    QWindow *show(WindowKind kind, const QVariantMap &properties = {}) override;
    QWindow *window(WindowKind kind) const override;
    void dismiss(WindowKind kind) override;
    QList<QWindow *> openWindows() const override;
    bool raiseLatest() override;
    ActivationPolicy activationPolicy() const override { return policy_; }

    void showHistory(const std::optional<ShortLink> &selecting) override;
    void showSettings(PreferencesTab tab) override;
    void showAbout() override;
    void signUp() override;
    void showChangelog() override;

    QWindow *popUp() override;
    bool takePopUpFocusLoss() override;
    void openPopUp(const QRect &anchor) override;
    // The panel's form and recent links; none before the panel is made.
    ui::CreateLinkModel *createLink() const { return createLink_; }
    MiniHistoryViewModel *miniHistory() const { return miniHistory_; }
    // The history window's models; none before the window is made.
    ui::HistoryViewModel *historyList() const { return historyList_; }
    ui::HistoryContainerModel *historySheets() const { return historySheets_; }
    HistoryActions *historyActions() const { return historyActions_; }
    // The settings window's models; none before the window is made. They
    // live as long as the layer, so the panes keep their state when the
    // window closes and opens again.
    ui::SettingsWindowModel *settingsTabs() const { return settingsTabs_; }
    ui::AutoShortSettingsModel *autoShortSettings() const { return autoShortSettings_; }
    ui::HotkeysSettingsModel *hotkeysSettings() const { return hotkeysSettings_; }
    ui::GeneralSettingsModel *generalSettings() const { return generalSettings_; }
    ui::AccountSettingsViewModel *accountSettings() const { return accountSettings_; }
    ui::IntegrationsListViewModel *integrationsList() const { return integrationsList_; }
    ui::AffiliateAccountsListViewModel *affiliateList() const { return affiliateList_; }

signals:
    void activationPolicyChanged(tessa::app::WindowLayer::ActivationPolicy policy);

private slots:
    void windowDone();

private:
    QQuickWindow *make(WindowKind kind, const QVariantMap &properties);
    QVariantMap historyModels();
    QVariantMap settingsModels();
    void showSettingsOn(PreferencesTab tab);
    void opened(QWindow *window);
    void closed(QWindow *window);
    void setPolicy(ActivationPolicy policy);
    void release();

    WindowLayerContext context_;
    DependencyContainer *previousServices_;
    WindowMemory memory_;
    std::unique_ptr<QQmlEngine> engine_;
    QHash<WindowKind, QPointer<QQuickWindow>> windows_;
    QList<QPointer<QWindow>> open_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::unique_ptr<PopUpWindow> popUp_;
    // Made with the panel, kept by the layer.
    PopUpActions *popUpActions_ = nullptr;
    ui::CreateLinkModel *createLink_ = nullptr;
    MiniHistoryViewModel *miniHistory_ = nullptr;
    // Made with the history window, kept by the layer.
    ui::HistoryViewModel *historyList_ = nullptr;
    ui::HistoryContainerModel *historySheets_ = nullptr;
    HistoryActions *historyActions_ = nullptr;
    // Made with the settings window, kept by the layer.
    ui::SettingsWindowModel *settingsTabs_ = nullptr;
    ui::AutoShortSettingsModel *autoShortSettings_ = nullptr;
    ui::HotkeysSettingsModel *hotkeysSettings_ = nullptr;
    ui::GeneralSettingsModel *generalSettings_ = nullptr;
    ui::AboutSettingsModel *aboutSettings_ = nullptr;
    ui::AccountSettingsViewModel *accountSettings_ = nullptr;
    ui::IntegrationsListViewModel *integrationsList_ = nullptr;
    ui::AffiliateAccountsListViewModel *affiliateList_ = nullptr;
    // Stand-ins for what the context left out.
    std::unique_ptr<platform::DefaultsSuite> ownDefaults_;
    std::unique_ptr<platform::GlobalHotkeys> ownHotkeys_;
    std::unique_ptr<platform::HotkeyStore> ownHotkeyStore_;
};

}  // namespace tessa::app

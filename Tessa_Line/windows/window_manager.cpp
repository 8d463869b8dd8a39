#include "Tessa_Line/windows/window_manager.h"

#include "Tessa_Line/windows/history_actions.h"
#include "Tessa_Line/windows/mini_history_view_model.h"
#include "Tessa_Line/windows/pop_up_actions.h"
#include "Tessa_Line/windows/pop_up_window.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/account/account_settings_view_model.h"
#include "TessalineUIKit/affiliate/affiliate_accounts_list_view_model.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"
#include "TessalineUIKit/integrations/integrations_list_view_model.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "TessalineUIKit/settings/about_settings_model.h"
#include "TessalineUIKit/settings/auto_short_settings_model.h"
#include "TessalineUIKit/settings/general_settings_model.h"
#include "TessalineUIKit/settings/hotkey_recorder_model.h"
#include "TessalineUIKit/settings/settings_window_model.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/windowing/window_activation.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindows, "tessaline.windows")

namespace {

// What each window is made of. The screens still to come are placeholder
// windows saying what will be there.
struct WindowRecipe {
    QString type;
    QVariantMap properties;
};

WindowRecipe recipe(WindowKind kind) {
    const QString placeholder = QStringLiteral("PlaceholderWindow");
    switch (kind) {
    case WindowKind::history: return {QStringLiteral("HistoryWindow"), {}};
    case WindowKind::settings: return {QStringLiteral("SettingsWindow"), {}};
    case WindowKind::onboarding:
        return {placeholder,
                {{"title", localized(QStringLiteral("onboarding.landing-page.title"))},
                 {"heading", localized(QStringLiteral("onboarding.landing-page.title"))},
                 {"message", WindowManager::tr("The introduction comes here.")},
                 {"actionText", localized(QStringLiteral("onboarding.landing-page.cta"))}}};
    case WindowKind::signUp: return {QStringLiteral("SignUpWindow"), {}};
    case WindowKind::changelog:
        // No close button: it ends through its own button only.
        return {placeholder,
                {{"title", localized(QStringLiteral("changelog.web-title"))},
                 {"heading", localized(QStringLiteral("changelog.web-title"))},
                 {"message", WindowManager::tr("What's new comes here.")},
                 {"actionText", localized(QStringLiteral("button.close"))},
                 {"closable", false}}};
    }
    return {placeholder, {}};
}

}  // namespace

WindowManager::WindowManager(const WindowLayerContext &context, QObject *parent)
    : QObject(parent),
      context_(context),
      previousServices_(ui::AppServices::setContainer(&context.dependencies)),
      memory_(context.clock, [this] { release(); }) {
    WindowMemory::chooseRenderer();
}

WindowManager::~WindowManager() {
    // Everything made from QML goes before its engine.
    popUp_.reset();
    for (const QPointer<QQuickWindow> &window : std::as_const(windows_)) delete window.data();
    // The hotkeys model gives the grabs back before a stand-in store goes.
    delete hotkeysSettings_;
    hotkeysSettings_ = nullptr;
    ui::AppServices::setContainer(previousServices_);
}

QQmlEngine &WindowManager::engine() {
    if (!engine_) {
        auto engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_ = std::move(engine);
    }
    return *engine_;
}

QUrl WindowManager::typeUrl(const QString &type) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/App/%1.qml").arg(type));
}

QObject *WindowManager::create(const QString &type, const QVariantMap &properties, QObject *owner) {
    QQmlComponent component(&engine(), typeUrl(type));
    QObject *object = component.createWithInitialProperties(properties);
    if (!object) {
        qCWarning(lcWindows).noquote() << "Cannot make" << type << ":" << component.errorString();
        return nullptr;
    }
    object->setParent(owner);
    return object;
}

QQuickWindow *WindowManager::make(WindowKind kind, const QVariantMap &properties) {
    WindowRecipe made = recipe(kind);
    if (kind == WindowKind::history) made.properties.insert(historyModels());
    if (kind == WindowKind::settings) made.properties.insert(settingsModels());
    // Each sign-up window runs one sign-up flow of its own.
    ui::AccountCredentialsViewModel *signUp = nullptr;
    if (kind == WindowKind::signUp) {
        signUp = new ui::AccountCredentialsViewModel(context_.dependencies.authRepository(),
                                                     ui::AccountCredentialsViewModel::Mode::SignUp, this);
        made.properties.insert(QStringLiteral("model"), QVariant::fromValue(signUp));
    }
    for (auto it = properties.begin(); it != properties.end(); ++it) made.properties.insert(it.key(), it.value());
    auto *window = qobject_cast<QQuickWindow *>(create(made.type, made.properties, this));
    if (signUp) {
        // It goes with its window, after the window's items.
        if (window)
            signUp->setParent(window);
        else
            delete signUp;
    }
    if (!window) return nullptr;
    if (kind == WindowKind::settings) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        window->setGeometry(ui::settingsContentRect(screen ? std::optional(screen->geometry()) : std::nullopt));
    }
    windows_.insert(kind, window);
    memory_.watch(window);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible) closed(window);
    });
    connect(window, SIGNAL(done()), this, SLOT(windowDone()));
    return window;
}

QWindow *WindowManager::show(WindowKind kind, const QVariantMap &properties) {
    QQuickWindow *window = windows_.value(kind);
    if (window) {
        for (auto it = properties.begin(); it != properties.end(); ++it)
            window->setProperty(it.key().toUtf8().constData(), it.value());
    } else {
        window = make(kind, properties);
        if (!window) return nullptr;
    }
    // Each opening shows the whole history: no search text, no tag filter.
    if (kind == WindowKind::history) historyList_->onAppear();
    opened(window);
    platform::bringToFront(window);
    return window;
}

QWindow *WindowManager::window(WindowKind kind) const { return windows_.value(kind); }

void WindowManager::dismiss(WindowKind kind) {
    const QPointer<QQuickWindow> window = windows_.take(kind);
    if (!window) return;
    window->close();
    // It may be inside one of its own signals.
    window->deleteLater();
}

QList<QWindow *> WindowManager::openWindows() const {
    QList<QWindow *> windows;
    for (const QPointer<QWindow> &window : open_)
        if (window) windows << window;
    return windows;
}

bool WindowManager::raiseLatest() {
    const QList<QWindow *> windows = openWindows();
    if (windows.isEmpty()) return false;
    platform::bringToFront(windows.last());
    return true;
}

void WindowManager::opened(QWindow *window) {
    open_.removeIf([window](const QPointer<QWindow> &open) { return !open || open == window; });
    open_.append(window);
    setPolicy(ActivationPolicy::regular);
}

void WindowManager::closed(QWindow *window) {
    const bool wasOpen = open_.removeIf([window](const QPointer<QWindow> &open) { return open == window; }) > 0;
    open_.removeIf([](const QPointer<QWindow> &open) { return !open; });
    if (wasOpen && open_.isEmpty()) setPolicy(ActivationPolicy::accessory);
    // A recorder listening when the settings close stops, so the hotkeys
    // are grabbed again.
    if (hotkeysSettings_ && window == windows_.value(WindowKind::settings)) hotkeysSettings_->cancelRecording();
    // Closing the sign-up window is finishing it.
    if (window == windows_.value(WindowKind::signUp)) dismiss(WindowKind::signUp);
}

void WindowManager::release() {
    // The QML side goes, the models stay: the next opening makes the
    // engine and the window again over the same state.
    popUp_.reset();
    for (const QPointer<QQuickWindow> &window : std::as_const(windows_)) delete window.data();
    windows_.clear();
    engine_.reset();
}

void WindowManager::setPolicy(ActivationPolicy policy) {
    if (policy_ == policy) return;
    policy_ = policy;
    emit activationPolicyChanged(policy);
}

QVariantMap WindowManager::historyModels() {
    if (!historyList_) {
        historyList_ = new ui::HistoryViewModel(context_.dependencies, context_.clock, this);
        historySheets_ = new ui::HistoryContainerModel(this);
        // The create sheet asks for an account where the domain needs one.
        connect(historySheets_, &ui::HistoryContainerModel::signUpRequested, this,
                [this] { context_.navigator.signUp(); });
        historyActions_ = new HistoryActions(context_.dependencies, *historyList_, this);
    }
    return {{QStringLiteral("containerModel"), QVariant::fromValue(historySheets_)},
            {QStringLiteral("listModel"), QVariant::fromValue(historyList_)},
            {QStringLiteral("actions"), QVariant::fromValue(historyActions_)}};
}

void WindowManager::showHistory(const std::optional<ShortLink> &selecting) {
    if (!show(WindowKind::history)) return;
    // Selected after the opening step started, which keeps a selection.
    if (selecting) historyList_->setSelectedLink(*selecting);
}

QVariantMap WindowManager::settingsModels() {
    if (!settingsTabs_) {
        platform::DefaultsSuite *defaults = context_.standardDefaults;
        if (!defaults) {
            ownDefaults_ = std::make_unique<platform::MemoryDefaultsSuite>();
            defaults = ownDefaults_.get();
        }
        platform::GlobalHotkeys *hotkeys = context_.hotkeys;
        if (!hotkeys) {
            ownHotkeys_ = std::make_unique<platform::MemoryGlobalHotkeys>();
            hotkeys = ownHotkeys_.get();
        }
        platform::HotkeyStore *hotkeyStore = context_.hotkeyStore;
        if (!hotkeyStore) {
            ownHotkeyStore_ = std::make_unique<platform::HotkeyStore>(*defaults);
            hotkeyStore = ownHotkeyStore_.get();
        }
        settingsTabs_ = new ui::SettingsWindowModel(this);
        autoShortSettings_ = new ui::AutoShortSettingsModel(*defaults, context_.reloadShortenerSettings, this);
        hotkeysSettings_ = new ui::HotkeysSettingsModel(*hotkeys, *hotkeyStore, this);
        generalSettings_ = new ui::GeneralSettingsModel(*defaults, context_.launchAtLogin, this);
        aboutSettings_ = new ui::AboutSettingsModel(this);
        DependencyContainer &dependencies = context_.dependencies;
        accountSettings_ =
            new ui::AccountSettingsViewModel(dependencies.authRepository(), dependencies.userRepository(), this);
        // A container without one of their stores (as some tests make) has
        // an empty pane instead. The global router carries the web
        // sign-ins' callbacks.
        if (dependencies.integrationRepository())
            integrationsList_ = new ui::IntegrationsListViewModel(dependencies, nullptr, this);
        if (dependencies.affiliateRepository())
            affiliateList_ = new ui::AffiliateAccountsListViewModel(dependencies, this);
    }
    return {{QStringLiteral("tabsModel"), QVariant::fromValue(settingsTabs_)},
            {QStringLiteral("autoShortModel"), QVariant::fromValue(autoShortSettings_)},
            {QStringLiteral("hotkeysModel"), QVariant::fromValue(hotkeysSettings_)},
            {QStringLiteral("generalModel"), QVariant::fromValue(generalSettings_)},
            {QStringLiteral("aboutModel"), QVariant::fromValue(aboutSettings_)},
            {QStringLiteral("accountModel"), QVariant::fromValue(accountSettings_)},
            {QStringLiteral("integrationsModel"), QVariant::fromValue(integrationsList_)},
            {QStringLiteral("affiliateModel"), QVariant::fromValue(affiliateList_)}};
}

void WindowManager::showSettingsOn(PreferencesTab tab) {
    // The tab is chosen before the window shows, also when it is open.
    if (!window(WindowKind::settings)) settingsModels();
    settingsTabs_->selectTab(tab);
    show(WindowKind::settings);
}

void WindowManager::showSettings(PreferencesTab tab) {
    Analytics::track(QStringLiteral("open_settings"));
    showSettingsOn(tab);
}

void WindowManager::showAbout() { showSettingsOn(PreferencesTab::about); }

void WindowManager::signUp() { show(WindowKind::signUp); }

void WindowManager::showChangelog() { show(WindowKind::changelog); }

QWindow *WindowManager::popUp() {
    if (popUp_) return popUp_.get();
    auto window = std::make_unique<PopUpWindow>(context_.clock);
    // The layer keeps the panel's models: the panel may be made again after
    // a release, with its form as it was.
    if (!createLink_) {
        popUpActions_ = new PopUpActions(context_.navigator, this);
        createLink_ = new ui::CreateLinkModel(context_.dependencies, this);
        // A domain that needs an account asks for one instead of creating.
        connect(createLink_, &ui::CreateLinkModel::signUpRequested, this, [this] { context_.navigator.signUp(); });
        miniHistory_ = new MiniHistoryViewModel(context_.dependencies, context_.navigator, this);
    }
    QObject *view = create(QStringLiteral("PopUpView"),
                           {{QStringLiteral("actions"), QVariant::fromValue(popUpActions_)},
                            {QStringLiteral("createLink"), QVariant::fromValue(createLink_)},
                            {QStringLiteral("miniHistory"), QVariant::fromValue(miniHistory_)}},
                           window.get());
    window->setContent(qobject_cast<QQuickItem *>(view));
    popUp_ = std::move(window);
    memory_.watch(popUp_.get());
    return popUp_.get();
}

bool WindowManager::takePopUpFocusLoss() { return popUp_ && popUp_->takeFocusLoss(); }

void WindowManager::openPopUp(const QRect &anchor) {
    popUp();
    // The form offers the clipboard's address.
    createLink_->onAppearDesktop();
    miniHistory_->onAppear();
    popUp_->open(anchor);
}

void WindowManager::windowDone() {
    auto *window = qobject_cast<QQuickWindow *>(sender());
    const WindowKind kind = windows_.key(window, WindowKind::history);
    if (windows_.value(kind) != window) return;
    if (kind == WindowKind::signUp || kind == WindowKind::changelog) dismiss(kind);
    if (context_.completed) context_.completed(kind);
}

}  // namespace tessa::app

// The entry point the app resolves when it loads this library.
extern "C" Q_DECL_EXPORT tessa::app::WindowLayer *tessaline_create_window_layer(
    const tessa::app::WindowLayerContext *context) {
    return new tessa::app::WindowManager(*context);
}

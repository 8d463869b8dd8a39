#include "Tessa_Line/windows/window_manager.h"

#include "Tessa_Line/windows/pop_up_window.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/app_window.h"
#include "platform/windowing/window_activation.h"

#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>

#include <utility>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindows, "tessaline.windows")

namespace {

// Each window kind's QML type in the screens' module, in its family.
QString windowFile(WindowKind kind) {
    switch (kind) {
    case WindowKind::history: return QStringLiteral("history/HistoryWindow.qml");
    case WindowKind::settings: return QStringLiteral("settings/SettingsWindow.qml");
    case WindowKind::onboarding: return QStringLiteral("onboarding/OnboardingWindow.qml");
    case WindowKind::signUp: return QStringLiteral("account/SignUpWindow.qml");
    case WindowKind::changelog: return QStringLiteral("changelog/WhatsNewWindow.qml");
    }
    return {};
}

const QUrl popUpContent(QStringLiteral("qrc:/qt/qml/Tessaline/UI/popup/PopUpView.qml"));

// Windows that go once finished, and are made anew when asked for again.
bool endsWhenFinished(WindowKind kind) { return kind == WindowKind::signUp || kind == WindowKind::changelog; }

}  // namespace

WindowManager::WindowManager(const WindowLayerContext &context, QObject *parent)
    : QObject(parent),
      context_(context),
      previousServices_(ui::AppServices::setContainer(&context.dependencies)),
      memory_(*context.dependencies.appStores().clock, [this] { release(); }) {
    WindowMemory::chooseRenderer();
    const Navigation &navigation = context.dependencies.navigation();
    connect(&navigation, &Navigation::showHistory, this, [this](const std::optional<ShortLink> &selecting) {
        show(WindowKind::history, selecting ? QVariant::fromValue(*selecting) : QVariant());
    });
    connect(&navigation, &Navigation::showSettings, this, [this](PreferencesTab tab) {
        Analytics::track(QStringLiteral("open_settings"));
        show(WindowKind::settings, int(tab));
    });
    connect(&navigation, &Navigation::showAbout, this,
            [this] { show(WindowKind::settings, int(PreferencesTab::About)); });
    connect(&navigation, &Navigation::signUp, this, [this] { show(WindowKind::signUp); });
    connect(&navigation, &Navigation::showChangelog, this, [this] { show(WindowKind::changelog); });
}

WindowManager::~WindowManager() {
    // Everything made from QML goes before its engine.
    popUp_.reset();
    destroyWindows();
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

QUrl WindowManager::windowUrl(WindowKind kind) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/UI/") + windowFile(kind));
}

QObject *WindowManager::create(const QUrl &url, QObject *owner) {
    QQmlComponent component(&engine(), url);
    QObject *object = component.create();
    if (!object) {
        qCWarning(lcWindows).noquote() << "Cannot make" << url.toString() << ":" << component.errorString();
        return nullptr;
    }
    object->setParent(owner);
    return object;
}

ui::AppWindow *WindowManager::make(WindowKind kind) {
    QObject *made = create(windowUrl(kind), this);
    auto *window = qobject_cast<ui::AppWindow *>(made);
    if (!window) {
        delete made;
        return nullptr;
    }
    windows_.insert(kind, window);
    memory_.watch(window);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible) closed(window);
    });
    connect(window, &ui::AppWindow::done, this, [this, window] { finished(window); });
    return window;
}

QWindow *WindowManager::show(WindowKind kind, const QVariant &argument) {
    ui::AppWindow *window = windows_.value(kind);
    if (!window) window = make(kind);
    if (!window) return nullptr;
    window->present(argument);
    opened(window);
    platform::bringToFront(window);
    return window;
}

QWindow *WindowManager::window(WindowKind kind) const { return windows_.value(kind); }

void WindowManager::dismiss(WindowKind kind) {
    const QPointer<ui::AppWindow> window = windows_.take(kind);
    if (!window) return;
    window->close();
    // Its end is no closing: a window being destroyed is no AppWindow any more.
    disconnect(window, nullptr, this, nullptr);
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
}

void WindowManager::closed(QWindow *window) {
    open_.removeIf([window](const QPointer<QWindow> &open) { return !open || open == window; });
    // Closing the sign-up window is finishing it.
    if (window == windows_.value(WindowKind::signUp)) dismiss(WindowKind::signUp);
}

void WindowManager::finished(ui::AppWindow *window) {
    const auto found = std::find(windows_.cbegin(), windows_.cend(), window);
    if (found == windows_.cend()) return;
    const WindowKind kind = found.key();
    if (endsWhenFinished(kind)) dismiss(kind);
    if (context_.completed) context_.completed(kind);
}

void WindowManager::destroyWindows() {
    for (const QPointer<ui::AppWindow> &window : std::exchange(windows_, {})) {
        if (!window) continue;
        // A window hides while it is destroyed; by then it is no AppWindow,
        // and its hiding is no closing.
        disconnect(window, nullptr, this, nullptr);
        delete window.data();
    }
}

void WindowManager::release() {
    // Each window makes its models again, from the stores, when it comes back.
    popUp_.reset();
    destroyWindows();
    open_.clear();
    engine_.reset();
}

QWindow *WindowManager::popUp() {
    if (popUp_) return popUp_.get();
    auto window = std::make_unique<PopUpWindow>(*context_.dependencies.appStores().clock);
    window->setContent(qobject_cast<QQuickItem *>(create(popUpContent, window.get())));
    connect(window.get(), &QWindow::visibleChanged, this, [this, panel = window.get()](bool visible) {
        if (!visible) closed(panel);
    });
    popUp_ = std::move(window);
    memory_.watch(popUp_.get());
    return popUp_.get();
}

bool WindowManager::takePopUpFocusLoss() { return popUp_ && popUp_->takeFocusLoss(); }

void WindowManager::openPopUp(const QRect &anchor) {
    popUp();
    popUp_->open(anchor);
}

}  // namespace tessa::app

// The entry point the app resolves when it loads this library.
extern "C" Q_DECL_EXPORT tessa::app::WindowLayer *tessaline_create_window_layer(
    const tessa::app::WindowLayerContext *context) {
    return new tessa::app::WindowManager(*context);
}

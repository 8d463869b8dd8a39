#include "Tessa_Line/windows/window_manager.h"

#include "Tessa_Line/windows/pop_up_window.h"
#include "Tessa_Line/windows/window_fit.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/app_window.h"
#include "platform/windowing/window_activation.h"
#include "platform/windowing/work_area.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindows, "tessaline.windows")

namespace {

using Show = std::function<void(QVariant)>;

// A window asked for by a signal without arguments.
template <auto signal> void whenAsked(const Navigation &navigation, QObject *context, const Show &show) {
    QObject::connect(&navigation, signal, context, [show] { show({}); });
}

void historyAsked(const Navigation &navigation, QObject *context, const Show &show) {
    QObject::connect(&navigation, &Navigation::showHistory, context, [show](const std::optional<ShortLink> &selecting) {
        show(selecting ? QVariant::fromValue(*selecting) : QVariant());
    });
}

void settingsAsked(const Navigation &navigation, QObject *context, const Show &show) {
    QObject::connect(&navigation, &Navigation::showSettings, context, [show](PreferencesTab tab) {
        Analytics::track(QStringLiteral("open_settings"));
        show(int(tab));
    });
    QObject::connect(&navigation, &Navigation::showAbout, context, [show] { show(int(PreferencesTab::About)); });
}

const QUrl popUpContent(QStringLiteral("qrc:/qt/qml/Tessaline/UI/popup/PopUpView.qml"));

// Where a window opens: on the screen of the window it was asked from (its
// parent, or the app's window with the focus: the panel, opened at the tray
// icon wherever the pointer is), else on the one under the pointer (the user
// just clicked the tray icon there, or pressed a hotkey there), else on the
// primary one.
QScreen *screenForOpening(const QWindow *window) {
    if (window->transientParent() && window->transientParent()->screen()) return window->transientParent()->screen();
    const QWindow *from = QGuiApplication::focusWindow();
    if (from && from != window && from->screen()) return from->screen();
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

// The frame around `window`: its own once it has been on screen, else the
// one expected on its screen.
QMargins frameOf(const QWindow *window) {
    const QMargins frame = window->frameMargins();
    if (!frame.isNull() || !window->screen()) return frame;
    return frameReserve(window->screen()->devicePixelRatio());
}

// Read by Qt's X11 window when it is made (WM_WINDOW_ROLE).
constexpr char roleProperty[] = "_q_xcb_wm_window_role";

}  // namespace

const QList<WindowRow> &WindowManager::table() {
    // The onboarding is the app's to ask for (WindowLayer::show) and to finish.
    static const QList<WindowRow> rows{
        {WindowKind::history, "history/HistoryWindow.qml", "history", {1030, 745}, false, historyAsked},
        {WindowKind::settings, "settings/SettingsWindow.qml", "settings", {612, 650}, false, settingsAsked},
        {WindowKind::onboarding, "onboarding/OnboardingWindow.qml", "onboarding", {1030, 745}, false, nullptr},
        {WindowKind::signUp, "account/SignUpWindow.qml", "sign-up", {}, true, whenAsked<&Navigation::signUp>},
        {WindowKind::changelog,
         "changelog/WhatsNewWindow.qml",
         "whats-new",
         {900, 700},
         true,
         whenAsked<&Navigation::showChangelog>},
    };
    return rows;
}

const WindowRow &WindowManager::row(WindowKind kind) {
    const QList<WindowRow> &rows = table();
    const auto found =
        std::find_if(rows.begin(), rows.end(), [kind](const WindowRow &row) { return row.kind == kind; });
    Q_ASSERT(found != rows.end());
    return *found;
}

WindowManager::WindowManager(const WindowLayerContext &context, QObject *parent)
    : QObject(parent),
      context_(context),
      previousServices_(ui::AppServices::setContainer(&context.dependencies)),
      memory_(*context.dependencies.appStores().clock, [this] { release(); }) {
    WindowMemory::chooseRenderer();
    for (const WindowRow &row : table())
        if (row.listen)
            row.listen(context.dependencies.navigation(), this,
                       [this, kind = row.kind](const QVariant &argument) { show(kind, argument); });
    for (QScreen *screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &WindowManager::watch);
    // Qt moves the windows of a screen that goes to another, as they were.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen *gone) {
        QList<QPointer<QWindow>> moved;
        for (const QPointer<ui::AppWindow> &window : std::as_const(windows_))
            if (window && window->screen() == gone) moved << window.data();
        QTimer::singleShot(0, this, [this, moved] {
            for (const QPointer<QWindow> &window : moved)
                if (window && window->isVisible()) keepOnScreen(window);
        });
    });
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
    return QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/UI/") + QLatin1String(row(kind).file));
}

QObject *WindowManager::create(const QUrl &url, QObject *owner, const QVariantMap &properties) {
    QQmlComponent component(&engine(), url);
    QObject *object = component.createWithInitialProperties(properties);
    if (!object) {
        qCWarning(lcWindows).noquote() << "Cannot make" << url.toString() << ":" << component.errorString();
        return nullptr;
    }
    object->setParent(owner);
    return object;
}

ui::AppWindow *WindowManager::make(WindowKind kind) {
    const WindowRow &row = WindowManager::row(kind);
    QVariantMap properties;
    if (!row.size.isEmpty()) properties.insert(QStringLiteral("initialSize"), row.size);
    QObject *made = create(windowUrl(kind), this, properties);
    auto *window = qobject_cast<ui::AppWindow *>(made);
    if (!window) {
        delete made;
        return nullptr;
    }
    window->setProperty(roleProperty, QByteArray(row.role));
    // A window that ends when finished belongs to the window it was asked
    // from, if any: above it, on its screen.
    auto *from = qobject_cast<ui::AppWindow *>(QGuiApplication::focusWindow());
    if (row.endsWhenFinished && from && std::find(windows_.cbegin(), windows_.cend(), from) != windows_.cend())
        window->setTransientParent(from);
    if (QScreen *screen = screenForOpening(window)) window->setScreen(screen);
    windows_.insert(kind, window);
    // Until it is mapped the window manager's frame is a guess; the first
    // exposure tells it (see eventFilter).
    fits_.insert(kind, {window->size(), window->minimumSize(), window->maximumSize(), true});
    fit(kind, window, window->screen() ? frameReserve(window->screen()->devicePixelRatio()) : QMargins());

    window->installEventFilter(this);
    memory_.watch(window);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible) closed(window);
    });
    connect(window, &ui::AppWindow::done, this, [this, window] { finished(window); });
    return window;
}

QWindow *WindowManager::show(WindowKind kind, const QVariant &argument) {
    ui::AppWindow *window = windows_.value(kind);
    if (window && !window->isVisible()) reopen(kind, window);
    if (!window) window = make(kind);
    if (!window) return nullptr;
    window->present(argument);
    opened(window);
    platform::bringToFront(window);
    return window;
}

void WindowManager::reopen(WindowKind kind, QWindow *window) {
    QScreen *screen = screenForOpening(window);
    if (!screen || screen == window->screen()) {
        // Where the user left it, if its screen still holds it.
        keepOnScreen(window);
        return;
    }
    window->setScreen(screen);
    fit(kind, window, frameOf(window), window->size());
}

void WindowManager::keepOnScreen(QWindow *window) {
    const auto found = std::find(windows_.cbegin(), windows_.cend(), window);
    if (found == windows_.cend() || !window->screen()) return;
    const QMargins frame = frameOf(window);
    if (platform::workArea(window->screen()).contains(window->geometry().marginsAdded(frame))) return;
    fit(found.key(), window, frame, window->size());
}

void WindowManager::watch(QScreen *screen) {
    const auto changed = [this, screen] {
        for (const QPointer<ui::AppWindow> &window : std::as_const(windows_))
            if (window && window->isVisible() && window->screen() == screen) keepOnScreen(window);
    };
    connect(screen, &QScreen::geometryChanged, this, changed);
    connect(screen, &QScreen::availableGeometryChanged, this, changed);
}

void WindowManager::fit(WindowKind kind, QWindow *window, const QMargins &frame, std::optional<QSize> size) {
    if (!window->screen()) return;
    const Fitting &wanted = fits_[kind];
    // On a screen scaled by a fraction the window's and its frame's device
    // pixels round apart: a pixel more at the far edges keeps them on it.
    const qreal ratio = window->screen()->devicePixelRatio();
    const QMargins rounding = ratio == std::floor(ratio) ? QMargins() : QMargins(0, 0, 1, 1);
    const WindowFit fitted = fitWindow(size.value_or(wanted.size), wanted.minimum, wanted.maximum,
                                       platform::workArea(window->screen()), frame + rounding);
    // Lowered first, so that no bound holds the window to a size it leaves.
    window->setMinimumSize(fitted.minimumSize);
    window->setMaximumSize(fitted.maximumSize);
    if (window->geometry() != fitted.geometry) window->setGeometry(fitted.geometry);
    fits_[kind].placed = fitted.geometry;
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Expose) return QObject::eventFilter(watched, event);
    auto *window = qobject_cast<ui::AppWindow *>(watched);
    const auto found = window ? std::find(windows_.cbegin(), windows_.cend(), window) : windows_.cend();
    if (found == windows_.cend() || !window->isExposed()) return false;
    Fitting &wanted = fits_[found.key()];
    if (!wanted.frameGuessed) return false;
    wanted.frameGuessed = false;
    // Moved or resized since: it stays where that put it.
    if (window->geometry() != wanted.placed) return false;
    // Mapped, it has its real frame (none without a window manager): fitted
    // again to it, once, before the user has touched it.
    fit(found.key(), window, window->frameMargins());
    return false;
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

void WindowManager::closed(ui::AppWindow *window) {
    open_.removeIf([window](const QPointer<QWindow> &open) { return !open || open == window; });
    // Closing such a window, by its own button or the window manager's, is
    // ending it.
    const auto found = std::find(windows_.cbegin(), windows_.cend(), window);
    if (found != windows_.cend() && row(found.key()).endsWhenFinished) dismiss(found.key());
}

void WindowManager::finished(ui::AppWindow *window) {
    const auto found = std::find(windows_.cbegin(), windows_.cend(), window);
    if (found == windows_.cend()) return;
    const WindowKind kind = found.key();
    if (row(kind).endsWhenFinished) dismiss(kind);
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
    destroyWindows();
    open_.clear();
    if (!popUp_) {
        engine_.reset();
        return;
    }
    // The panel stays, and with it the engine; what only the windows used
    // goes, once the objects they left for later deletion have gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine_->collectGarbage();
    engine_->trimComponentCache();
}

QWindow *WindowManager::popUp() {
    if (popUp_) return popUp_.get();
    auto window =
        std::make_unique<PopUpWindow>(*context_.dependencies.appStores().clock,
                                      [refresh = context_.dependencies.appRefreshSubject()] { refresh->send(); });
    window->setProperty(roleProperty, QByteArray(popUpRole));
    window->setContent(qobject_cast<QQuickItem *>(create(popUpContent, window.get())));
    popUp_ = std::move(window);
    return popUp_.get();
}

void WindowManager::togglePopUp(const QRect &anchor) {
    if (!popUp_) popUp();
    popUp_->toggle(anchor);
}

bool WindowManager::isPopUpVisible() const { return popUp_ && popUp_->isVisible(); }

}  // namespace tessa::app

// The entry point the app resolves when it loads this library.
extern "C" Q_DECL_EXPORT tessa::app::WindowLayer *tessaline_create_window_layer(
    const tessa::app::WindowLayerContext *context) {
    return new tessa::app::WindowManager(*context);
}

#include "Tessa_Line/windows/window_memory.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindowMemory, "tessaline.windows.memory", QtInfoMsg)

WindowMemory::WindowMemory(Clock &clock, std::function<void()> release, QObject *parent)
    : QObject(parent), clock_(clock), release_(std::move(release)) {}

WindowMemory::~WindowMemory() {
    cancel();
    if (trim_) clock_.cancel(*trim_);
}

void WindowMemory::watch(QWindow *window) {
    if (!window || watched_.contains(window)) return;
    watched_.append(window);
    connect(window, &QWindow::visibleChanged, this, &WindowMemory::update);
    connect(window, &QObject::destroyed, this, &WindowMemory::update);
    update();
}

void WindowMemory::update() {
    watched_.removeIf([](const QPointer<QWindow> &window) { return !window; });
    const bool shown = std::any_of(watched_.begin(), watched_.end(),
                                   [](const QPointer<QWindow> &window) { return window->isVisible(); });
    if (shown) {
        cancel();
        return;
    }
    // Nothing left to give back, or already waiting.
    if (watched_.isEmpty() || pending_) return;
    pending_ = clock_.callAfter(quietSpell, this, [this] {
        pending_.reset();
        qCDebug(lcWindowMemory) << "releasing the windows after a quiet spell";
        // The windows hide and go inside the release: none of that is news.
        for (const QPointer<QWindow> &window : std::exchange(watched_, {}))
            if (window) disconnect(window, nullptr, this, nullptr);
        release_();
        if (trim_) clock_.cancel(*trim_);
        trim_ = clock_.callAfter(trimDelay, this, [this] {
            trim_.reset();
            trimHeap();
        });
    });
}

void WindowMemory::cancel() {
    if (!pending_) return;
    clock_.cancel(*pending_);
    pending_.reset();
}

QString WindowMemory::rendererFor(const QString &chosen, bool hasRenderNode) {
    if (!chosen.isEmpty() || hasRenderNode) return {};
    return QStringLiteral("software");
}

void WindowMemory::chooseRenderer() {
    // Only before the first Quick window: the scene graph takes its backend
    // once.
    static bool once = false;
    if (std::exchange(once, true)) return;
    const QWindowList windows = QGuiApplication::allWindows();
    if (std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return qobject_cast<QQuickWindow *>(w); })) return;
    const QString chosen = qEnvironmentVariable("QT_QUICK_BACKEND") + qEnvironmentVariable("QSG_RHI_BACKEND");
    const bool hasRenderNode =
        !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    if (rendererFor(chosen, hasRenderNode) == QLatin1String("software")) {
        qCDebug(lcWindowMemory) << "no GPU render node: Qt Quick's software renderer";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

void WindowMemory::trimHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tessa::app

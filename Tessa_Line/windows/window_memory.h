#pragma once

#include "platform/clock/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWindow;

namespace tessa::app {

// Gives back what the windows cost while none is shown. The QML engine,
// the windows and their scene graphs cost several times the tray icon; once
// the last watched window has hidden and none shows for `quietSpell`,
// `release` runs (the owner destroys those windows, whose screens make their
// models again from the stores when they come back) and the freed heap goes
// back to the system. A window shown meanwhile cancels that; one made after a
// release is watched as any other.
class WindowMemory : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration quietSpell{5000};
    // Deleted QML objects go at a later turn of the loop: the heap is
    // trimmed this long after a release.
    static constexpr Clock::Duration trimDelay{500};

    WindowMemory(Clock &clock, std::function<void()> release, QObject *parent = nullptr);
    ~WindowMemory() override;

    // Follows `window` from now until it is destroyed.
    void watch(QWindow *window);
    bool releasePending() const { return pending_.has_value(); }

    // Picks the scene graph's backend while no Qt Quick window exists yet
    // (later it is too late and nothing changes). Without a GPU render node, OpenGL would be Mesa's
    // software rasteriser, which costs about 100 MB more than Qt Quick's
    // own software renderer and draws these windows no faster. A backend
    // chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) wins.
    static void chooseRenderer();
    // The renderer chooseRenderer() picks, from the environment's choice
    // and whether a GPU render node exists: "software", or empty for Qt's
    // default.
    static QString rendererFor(const QString &chosen, bool hasRenderNode);
    // Returns the allocator's free pages to the system.
    static void trimHeap();

private:
    void update();
    void cancel();

    Clock &clock_;
    std::function<void()> release_;
    QList<QPointer<QWindow>> watched_;
    std::optional<quint64> pending_;
    std::optional<quint64> trim_;
};

}  // namespace tessa::app

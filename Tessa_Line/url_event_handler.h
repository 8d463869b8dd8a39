#pragma once

#include "TessalineKit/account/router.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace tessa::app {

// Takes addresses of the app's URL scheme (handed over by the desktop over
// the session bus, or by a second start of the app) and passes each to every
// registered listener in registration order. Listeners are held weakly.
class URLEventHandler : public QObject {
    Q_OBJECT
public:
    static constexpr const char *scheme = "tessa-line";
    // The app's desktop file id without ".desktop", which is also its bus
    // name; set in the build, which installs the entry under it.
    static constexpr const char *applicationId = TESSALINE_APP_ID;
    static constexpr const char *desktopFileName = TESSALINE_APP_ID ".desktop";

    explicit URLEventHandler(QObject *parent = nullptr);

    // The process's handler, created on first use and never released.
    static URLEventHandler &global();

    // Listeners that are QObjects are dropped from calls once destroyed; any
    // other listener must outlive its registration. Adding one twice calls it
    // twice.
    void addListener(URLEventListener *listener);
    // Removes the first live entry of that very listener.
    bool removeListener(URLEventListener *listener);

    // An incoming address. Text that is not an address of our scheme is
    // ignored. Returns whether it was passed on.
    bool handleEvent(const QString &address);

private:
    struct WeakObject {
        URLEventListener *listener = nullptr;
        QPointer<QObject> lifetime;  // set when the listener is a QObject
        bool tracksLifetime = false;

        URLEventListener *object() const { return tracksLifetime && !lifetime ? nullptr : listener; }
    };
    std::vector<WeakObject> listeners_;
};

}  // namespace tessa::app

#include "Tessa_Line/url_event_handler.h"

#include <QUrl>

namespace tessa::app {

URLEventHandler::URLEventHandler(QObject *parent) : QObject(parent) {}

URLEventHandler &URLEventHandler::global() {
    static auto *handler = new URLEventHandler();  // lives as long as the process
    return *handler;
}

void URLEventHandler::addListener(URLEventListener *listener) {
    if (!listener) return;
    WeakObject entry;
    entry.listener = listener;
    if (auto *object = dynamic_cast<QObject *>(listener)) {
        entry.lifetime = object;
        entry.tracksLifetime = true;
    }
    listeners_.push_back(entry);
}

bool URLEventHandler::removeListener(URLEventListener *listener) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->object() && it->listener == listener) {
            listeners_.erase(it);
            return true;
        }
    }
    return false;
}

bool URLEventHandler::handleEvent(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) != 0) return false;
    // A snapshot: a listener may change the list while being called.
    const std::vector<WeakObject> snapshot = listeners_;
    for (const WeakObject &entry : snapshot) {
        if (URLEventListener *listener = entry.object()) listener->handleURL(address);
    }
    return true;
}

}  // namespace tessa::app

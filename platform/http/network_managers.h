#pragma once

#include <QUrl>

class QNetworkAccessManager;

namespace tessa::platform {

// The calling thread's network managers, one for each request under way.
// Qt reads all answers of one manager on one thread, and an answer in tiny
// chunks keeps that thread parsing for seconds at a stretch: a request that
// shared it would wait that long for its own answer. A manager whose
// request ended on its own keeps its connections for the next request
// (one to the same origin first); one whose request was cut may still be
// busy with the rest of its answer, and ends on a thread of its own, as
// ending a manager waits for its thread.
class NetworkManagers {
public:
    // A manager no request under way uses.
    static QNetworkAccessManager *take(const QUrl &url);
    // `manager`'s request to `url` ended on its own: kept for the next.
    static void giveBack(QNetworkAccessManager *manager, const QUrl &url);
    // `manager`'s request was cut short: ended away from this thread.
    static void retire(QNetworkAccessManager *manager);
};

}  // namespace tessa::platform

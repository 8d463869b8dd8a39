#pragma once

#include <QObject>

class QSocketNotifier;

namespace tessa::app {

// Turns SIGTERM and SIGINT into a clean quit of the event loop: the handler
// only writes a byte to a pipe, the loop does the rest. One per process.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

signals:
    void signalled(int signalNumber);

private:
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace tessa::app

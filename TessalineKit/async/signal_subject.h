#pragma once

#include <QObject>

namespace tessa {

// A stream of empty signals that keeps no value: a subscriber (a connection
// to sent()) gets only the signals sent after it connected.
class SignalSubject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void send() { emit sent(); }

signals:
    void sent();
};

}  // namespace tessa

#pragma once

#include <QStringList>
#include <QtGlobal>

namespace tessa::test {

// While alive, collects every warning, critical and fatal message Qt or QML
// prints; on destruction each one fails the running test. Screen tests hold
// one around loading and exercising a QML view.
class MessageTrap {
public:
    MessageTrap();
    ~MessageTrap();
    MessageTrap(const MessageTrap &) = delete;
    MessageTrap &operator=(const MessageTrap &) = delete;

    QStringList messages() const;
    // Forgets what was collected (for a test that provokes a warning on purpose).
    QStringList take();

private:
    QtMessageHandler previous_;
};

}  // namespace tessa::test

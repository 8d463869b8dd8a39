#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tessa::platform {

// The name of the application that opens web addresses, for titles such as
// "Open in Firefox". Looked up once, on the first call to name(), without
// blocking the caller: name() is empty until the answer is in, then
// `answered` is sent (also when there is no name to give).
class DefaultBrowser : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> name() = 0;

signals:
    void answered();
};

}  // namespace tessa::platform

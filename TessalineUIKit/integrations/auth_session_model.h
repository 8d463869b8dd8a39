#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa {
class Router;
}

namespace tessa::ui {

// Waits for the provider's redirect of one web sign-in. While it lives it
// keeps one handler for its route on the application's scheme; the handler
// takes a callback only when it carries the state of this sign-in attempt,
// and only once. Anything else (another scheme, no state, a wrong state, a
// replay) is logged and left to other handlers. Its release removes its own
// handler and no other form's.
class AuthSessionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the integration configuration model")
    Q_PROPERTY(QUrl callbackURL READ callbackURL NOTIFY callbackURLChanged)
    Q_PROPERTY(QString route READ route CONSTANT)

public:
    static constexpr auto scheme = "tessa-line";

    // `authorizationURL` is the page the browser opens; its "state" query
    // item is the attempt's state. Without one no callback is taken.
    AuthSessionModel(QString route, const QUrl &authorizationURL, Router &router, QObject *parent = nullptr);
    ~AuthSessionModel() override;

    QUrl callbackURL() const { return callbackURL_; }
    QString route() const { return route_; }
    // Whether a callback may still be taken.
    bool isWaiting() const { return expectedState_.has_value(); }

    // The state carried by a callback, from its query or its fragment.
    static std::optional<QString> callbackState(const QString &callbackText);
    // The "state" query item of an address.
    static std::optional<QString> queryState(const QUrl &url);

signals:
    void callbackURLChanged();
    // The accepted callback, once per attempt.
    void callbackReceived(const QUrl &url);

private:
    bool accept(const QString &urlText);

    QString route_;
    QPointer<Router> router_;
    qint64 handlerId_ = -1;
    std::optional<QString> expectedState_;
    QUrl callbackURL_;
};

}  // namespace tessa::ui

#include "platform/url_events/application_bus_service.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QMetaObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessa::platform {

// The exported object. Names and signatures are the freedesktop interface's.
class ApplicationBusService::Interface : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit Interface(ApplicationBusService *service) : QObject(service), service_(service) {}

public slots:
    void Activate(const QVariantMap &) {
        QMetaObject::invokeMethod(service_, &ApplicationBusService::activated, Qt::QueuedConnection);
    }
    void Open(const QStringList &uris, const QVariantMap &) {
        for (const QString &uri : uris)
            QMetaObject::invokeMethod(
                service_, [service = service_, uri] { emit service->opened(uri); }, Qt::QueuedConnection);
    }
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &) {
        QString refusal;
        const QStringList actions = service_->actions();
        if (!actions.contains(actionName))
            refusal = actions.isEmpty() ? QStringLiteral("No action named \"%1\": there are none").arg(actionName)
                                        : QStringLiteral("No action named \"%1\"; the actions are: %2")
                                              .arg(actionName, actions.join(QLatin1String(", ")));
        else if (!parameter.isEmpty())
            refusal = QStringLiteral("The action \"%1\" takes no parameter").arg(actionName);
        if (!refusal.isEmpty()) {
            if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, refusal);
            return;
        }
        QMetaObject::invokeMethod(
            service_, [service = service_, actionName] { emit service->actionActivated(actionName); },
            Qt::QueuedConnection);
    }

private:
    ApplicationBusService *service_;
};

ApplicationBusService::ApplicationBusService(QString applicationId, QObject *parent)
    : QObject(parent), applicationId_(std::move(applicationId)), interface_(new Interface(this)) {}

ApplicationBusService::~ApplicationBusService() {
    if (connectionName_.isEmpty()) return;
    QDBusConnection connection(connectionName_);
    connection.unregisterService(applicationId_);
    connection.unregisterObject(objectPath(applicationId_));
}

QString ApplicationBusService::objectPath(const QString &applicationId) {
    QString path = QLatin1Char('/') + applicationId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QString ApplicationBusService::registerOnSessionBus() { return registerOn(QDBusConnection::sessionBus()); }

QString ApplicationBusService::registerOn(const QDBusConnection &bus) {
    QDBusConnection connection(bus);
    if (!connection.isConnected()) return QStringLiteral("No session bus: %1").arg(connection.lastError().message());
    const QString path = objectPath(applicationId_);
    // The object first: a call may come as soon as the name is ours.
    if (!connection.registerObject(path, interface_, QDBusConnection::ExportAllSlots))
        return QStringLiteral("Cannot export %1 on the session bus").arg(path);
    if (!connection.registerService(applicationId_)) {
        // A name another process holds is refused without an error.
        const QDBusError error = connection.lastError();
        const QString problem =
            QStringLiteral("Cannot take the name %1 on the session bus: %2")
                .arg(applicationId_, error.isValid() ? error.message() : QStringLiteral("another process holds it"));
        connection.unregisterObject(path);
        return problem;
    }
    connectionName_ = connection.name();
    return QString();
}

}  // namespace tessa::platform

#include "application_bus_service.moc"

#include "Tessa_Line/crash_reporting_adapter.h"

#include "TessalineKit/model/localized_error.h"
#include "platform/http/http_client.h"

#include <QThread>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tessa::app {

using platform::telemetry::Breadcrumb;
using platform::telemetry::CrashReportClient;
using platform::telemetry::CrashReportOptions;

namespace {

QString typeName(const std::type_info &type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// The facades call on whichever thread logs; the client lives on the main
// thread.
template <typename F> void onClientThread(CrashReportClient &client, F call) {
    if (QThread::currentThread() == client.thread())
        call(client);
    else
        QMetaObject::invokeMethod(
            &client, [&client, call = std::move(call)] { call(client); }, Qt::QueuedConnection);
}

}  // namespace

CrashReportingAdapter::CrashReportingAdapter(CrashReportClient &client) : client_(client) {}

CrashReportOptions CrashReportingAdapter::startOptions(const platform::telemetry::TelemetryConfiguration &configuration,
                                                       const QString &release) {
    CrashReportOptions options;
    options.dsn = configuration.crashReportURL;
    options.sampleRate = 1.0;
    // The backend environment is fixed to production in shipped builds.
    options.environment = QStringLiteral("production_direct");
    options.release = release;
    return options;
}

void CrashReportingAdapter::startClientIfNeeded(CrashReportClient &client, const CrashReportOptions &options) {
    if (!client.isEnabled()) client.start(options);
}

void CrashReportingAdapter::track(const QString &event, const QVariantMap &properties) {
    Breadcrumb crumb{QStringLiteral("info"), QStringLiteral("analytics"), event, properties};
    onClientThread(client_, [crumb](CrashReportClient &client) { client.addBreadcrumb(crumb); });
}

void CrashReportingAdapter::identifyUser(const QString &) {}
void CrashReportingAdapter::setUserProperty(const QString &, const QString &) {}
void CrashReportingAdapter::setUserPropertyOnce(const QString &, const QString &) {}

void CrashReportingAdapter::setUserID(const QString &userID) {
    onClientThread(client_, [userID](CrashReportClient &client) { client.setUser(userID); });
}

void CrashReportingAdapter::logEvent(const QString &category, const QString &message,
                                     const std::optional<QVariantMap> &data) {
    Breadcrumb crumb{QStringLiteral("info"), category, message, data};
    onClientThread(client_, [crumb](CrashReportClient &client) { client.addBreadcrumb(crumb); });
}

void CrashReportingAdapter::logError(const std::exception_ptr &error) {
    if (!error) return;
    QString type;
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpTransportError &transport) {
        if (transport.isOfflineOrTimeout()) return;
        type = typeName(typeid(transport));
        message = QString::fromUtf8(transport.what());
    } catch (const LocalizedError &localized) {
        // The key names the failure the same way in every language.
        type = typeName(typeid(localized));
        message = localized.errorDescription();
    } catch (const std::exception &other) {
        type = typeName(typeid(other));
        message = QString::fromUtf8(other.what());
    } catch (...) {
        type = QStringLiteral("unknown");
        message = QStringLiteral("An exception of unknown type");
    }
    onClientThread(client_, [type, message](CrashReportClient &client) { client.captureError(type, message); });
}

}  // namespace tessa::app

#include "Tessa_Line/crash_reporting_adapter.h"

#include "TessalineKit/model/localized_error.h"
#include "platform/http/http_client.h"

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
    client_.addBreadcrumb({QStringLiteral("info"), QStringLiteral("analytics"), event, properties});
}

void CrashReportingAdapter::identifyUser(const QString &) {}
void CrashReportingAdapter::setUserProperty(const QString &, const QString &) {}
void CrashReportingAdapter::setUserPropertyOnce(const QString &, const QString &) {}

void CrashReportingAdapter::setUserID(const QString &userID) { client_.setUser(userID); }

void CrashReportingAdapter::logEvent(const QString &category, const QString &message,
                                     const std::optional<QVariantMap> &data) {
    client_.addBreadcrumb({QStringLiteral("info"), category, message, data});
}

void CrashReportingAdapter::logError(const std::exception_ptr &error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpTransportError &transport) {
        if (transport.isOfflineOrTimeout()) return;
        client_.captureError(typeName(typeid(transport)), QString::fromUtf8(transport.what()));
    } catch (const LocalizedError &localized) {
        // The key names the failure the same way in every language.
        client_.captureError(typeName(typeid(localized)), localized.errorDescription());
    } catch (const std::exception &other) {
        client_.captureError(typeName(typeid(other)), QString::fromUtf8(other.what()));
    } catch (...) {
        client_.captureError(QStringLiteral("unknown"), QStringLiteral("An exception of unknown type"));
    }
}

}  // namespace tessa::app

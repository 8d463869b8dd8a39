#include "TessalineKit/model/user_default_storage.h"

#include "TessalineKit/model/o11y.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <atomic>
#include <cmath>

namespace tessa {
namespace {

Q_LOGGING_CATEGORY(storageLog, "tessa.storage")

std::atomic<platform::DefaultsSuite *> configuredSuite{nullptr};

platform::DefaultsSuite &fallbackSuite() {
    // Never destroyed: storages may be used from static destructors.
    static platform::DefaultsSuite *const suite = [] {
        qCWarning(storageLog) << "No shared defaults suite is set; settings stay in memory for this run";
        return new platform::MemoryDefaultsSuite;
    }();
    return *suite;
}

// A JSON number that is not finite would be written as null and read back
// as absent: refuse it instead, as the stores' encoders do.
void requireFinite(const QJsonValue &value) {
    if (value.isDouble()) {
        if (!std::isfinite(value.toDouble())) throw json::JsonError(QStringLiteral("a number that is not finite"));
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                requireFinite(array.at(i));
            } catch (const json::JsonError &e) {
                throw e.within(QStringLiteral("[%1]").arg(i));
            }
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                requireFinite(it.value());
            } catch (const json::JsonError &e) {
                throw e.within(it.key());
            }
        }
    }
}

}  // namespace

platform::DefaultsSuite &sharedDefaults() {
    platform::DefaultsSuite *suite = configuredSuite.load(std::memory_order_acquire);
    return suite ? *suite : fallbackSuite();
}

void setSharedDefaults(platform::DefaultsSuite *suite) { configuredSuite.store(suite, std::memory_order_release); }

namespace detail {

QByteArray encodeStoredJson(const QJsonValue &value) {
    requireFinite(value);
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars and null: QJsonDocument holds only containers, so wrap and strip.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void reportUnencodableValue(const QString &key, const std::exception_ptr &error) {
    QString reason = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const json::JsonError &e) {
        reason = e.path().isEmpty() ? e.message() : e.message() + QStringLiteral(" at ") + e.path();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qCWarning(storageLog).noquote() << "Kept the stored value of" << key
                                    << "- the new value cannot be encoded:" << reason;
    o11y::logEvent(QStringLiteral("user-default-storage"),
                   QStringLiteral("Could not encode a value; the stored value is kept"),
                   QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("reason"), reason}});
    o11y::logError(error);
}

}  // namespace detail
}  // namespace tessa

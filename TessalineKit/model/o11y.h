#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

namespace tessa {

// The one way diagnostics leave the system: every call goes to the
// registered adapters (crash reporter breadcrumbs and reports), in
// registration order, on the caller's thread. Categories are short
// kebab-case names of the logging component ("link-repo"); messages are
// short English texts. Never put secrets in either.
class o11y {
public:
    class Adapter {
    public:
        virtual ~Adapter() = default;
        virtual void setUserID(const QString &userID) = 0;
        virtual void logEvent(const QString &category, const QString &message,
                              const std::optional<QVariantMap> &data) = 0;
        virtual void logError(const std::exception_ptr &error) = 0;
    };

    o11y() = delete;

    // Appends the adapter (the same one twice gets everything twice) and,
    // when a user id is known, hands it over at once.
    static void registerAdapter(std::shared_ptr<Adapter> adapter);
    static void setUserID(const QString &userID);
    static void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data);
    static void logEvent(const QString &category, const QString &message);
    static void logError(const std::exception_ptr &error);

    // Logs the error, then throws that same error object.
    [[noreturn]] static void logAndThrow(const std::exception_ptr &error);
    template <typename E> [[noreturn]] static void logAndThrow(E error) {
        logAndThrow(std::make_exception_ptr(std::move(error)));
    }

    // Forgets every adapter and the user id. For tests only.
    static void resetForTesting();
};

}  // namespace tessa

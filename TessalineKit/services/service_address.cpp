#include "TessalineKit/services/service_address.h"

#include <QLoggingCategory>

namespace tessa {

QUrl serviceAddress(const char *name, const char *defaultAddress) {
    const QByteArray variable = QByteArray("TESSALINE_") + name + "_URL";
    const QByteArray value = qgetenv(variable.constData());
    if (!value.isEmpty()) {
        const QUrl url = QUrl::fromEncoded(value, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
            !url.host().isEmpty())
            return url;
        qWarning("%s is not an http(s) address; using the default", variable.constData());
    }
    return QUrl::fromEncoded(defaultAddress);
}

}  // namespace tessa

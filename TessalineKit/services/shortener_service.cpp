#include "TessalineKit/services/shortener_service.h"

namespace tessa {

ShortenerService::ShortenerService(QObject *parent) : QObject(parent) {
    // The change signals follow the published values; the immediate first
    // delivery finds no receivers yet.
    domains_.subscribe(this, [this](const QList<Domain> &) { emit domainsChanged(); });
    history_.subscribe(this, [this](const QList<ShortLink> &) { emit historyChanged(); });
    tags_.subscribe(this, [this](const QList<Tag> &) { emit tagsChanged(); });
}

ShortenerService::~ShortenerService() = default;

QCoro::Task<> ShortenerService::completeWithoutEffect() { co_return; }

QCoro::Task<ShortLinkAnalytics> ShortenerService::failAnalyticsUnsupported() const {
    return fail<ShortLinkAnalytics>(std::make_exception_ptr(AnalyticsUnsupportedError(name(), false)));
}

void ShortenerService::requireAnalyticsSupport() const {
    if (analyticsSupport().isUnsupported()) throw AnalyticsUnsupportedError(name(), false);
}

}  // namespace tessa

#include "TessalineKit/services/link_repository_widget.h"

#include "TessalineKit/async/when_all.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"

namespace tessa {

namespace {

QCoro::Task<> reloadServiceHistory(ShortenerServicePtr service) {
    try {
        co_await service->reloadHistory();
    } catch (...) {
        o11y::logError(std::current_exception());
    }
}

}  // namespace

LinkRepositoryWidget::LinkRepositoryWidget(std::shared_ptr<ServiceRepository> serviceRepo, QObject *parent)
    : LinkRepository(parent), serviceRepo_(std::move(serviceRepo)) {
    list_.set(makeList(*serviceRepo_));
    tags_.set(makeTags(*serviceRepo_));
}

QCoro::Task<> LinkRepositoryWidget::reloadHistory() {
    std::vector<QCoro::Task<>> children;
    for (const auto &service : serviceRepo_->services()) children.push_back(reloadServiceHistory(service));
    co_await whenAll(std::move(children));
}

QCoro::Task<QList<ShortLink>> LinkRepositoryWidget::searchLink(QString query, QList<Tag> tags) {
    return searchServices(serviceRepo_->services(), std::move(query), std::move(tags), false);
}

// A widget never creates, edits or deletes links; a call is a programming
// error, answered with a failure rather than a stop of the host process, and
// never with a success that changed nothing.
QCoro::Task<ShortLink> LinkRepositoryWidget::createLink(CreateLinkRequest) {
    throw GenericError();
    co_return ShortLink::stub();
}

QCoro::Task<ShortLink> LinkRepositoryWidget::updateLink(ShortLink, QString, QStringList) {
    throw GenericError();
    co_return ShortLink::stub();
}

QCoro::Task<> LinkRepositoryWidget::deleteLink(ShortLink) {
    throw GenericError();
    co_return;
}

AnalyticsSupport LinkRepositoryWidget::analyticsSupport(const ShortLink &link) const {
    if (const auto service = owningService(serviceRepo_->services(), link.domain().serviceID()))
        return service->analyticsSupport();
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

QCoro::Task<ShortLinkAnalytics> LinkRepositoryWidget::loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                                    QList<AnalyticsContentType> contentTypes) {
    const ShortenerServicePtr service = owningService(serviceRepo_->services(), link.domain().serviceID());
    if (!service) throw GenericError();
    const DateInterval interval = timeframe.interval();
    const TimeUnit unit = timeframe.unit();
    co_return co_await service->loadAnalytics(link, interval, unit, contentTypes);
}

}  // namespace tessa

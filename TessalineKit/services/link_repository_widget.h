#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/services/link_list_building.h"
#include "TessalineKit/services/link_repository.h"

#include <memory>

namespace tessa {

class ServiceRepository;

// The link repository of a short-lived widget process: reads, searches and
// analytics over its own service repository. The list and tags are those at
// construction and never change; nothing is subscribed or cached. Links are
// not created, changed or deleted here: those calls fail with GenericError.
class LinkRepositoryWidget : public LinkRepository {
    Q_OBJECT
public:
    explicit LinkRepositoryWidget(std::shared_ptr<ServiceRepository> serviceRepo, QObject *parent = nullptr);

    ShortLinkList list() const override { return list_.value(); }
    Publisher<ShortLinkList> &listPublisher() override { return list_; }
    QList<Tag> tags() const override { return tags_.value(); }
    Publisher<QList<Tag>> &tagsPublisher() override { return tags_; }

    // Reloads every service's history (not its tags); never fails.
    QCoro::Task<> reloadHistory() override;
    // Asks every service, whatever its tags.
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(ShortLink link, QString destinationURL, QStringList tags) override;
    AnalyticsSupport analyticsSupport(const ShortLink &link) const override;
    // Straight from the owning service, every time.
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                  QList<AnalyticsContentType> contentTypes) override;
    QCoro::Task<> deleteLink(ShortLink link) override;

private:
    Published<ShortLinkList> list_{ShortLinkList({})};
    Published<QList<Tag>> tags_;
    std::shared_ptr<ServiceRepository> serviceRepo_;
};

}  // namespace tessa

#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/link_repository.h"

namespace tessa::test {

// A link repository over values the test sets; every operation that would
// need a service fails with GenericError.
class FixedLinkRepository : public LinkRepository {
public:
    ShortLinkList list() const override { return list_.value(); }
    Publisher<ShortLinkList> &listPublisher() override { return list_; }
    QList<Tag> tags() const override { return tags_.value(); }
    Publisher<QList<Tag>> &tagsPublisher() override { return tags_; }

    QCoro::Task<> reloadHistory() override { co_return; }
    QCoro::Task<QList<ShortLink>> searchLink(QString, QList<Tag>) override { co_return QList<ShortLink>{}; }
    QCoro::Task<ShortLink> createLink(CreateLinkRequest) override { throw GenericError(); }
    QCoro::Task<ShortLink> updateLink(ShortLink, QString, QStringList) override { throw GenericError(); }
    AnalyticsSupport analyticsSupport(const ShortLink &) const override {
        return AnalyticsSupport::timelineSelection({AnalyticsContentType::timeline});
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink, TimeframeSelection, QList<AnalyticsContentType>) override {
        throw GenericError();
    }
    QCoro::Task<> deleteLink(ShortLink) override { co_return; }

    void setList(ShortLinkList list) {
        list_.set(std::move(list));
        emit listChanged();
    }
    void setTags(QList<Tag> tags) {
        tags_.set(std::move(tags));
        emit tagsChanged();
    }

private:
    Published<ShortLinkList> list_{ShortLinkList({})};
    Published<QList<Tag>> tags_;
};

}  // namespace tessa::test

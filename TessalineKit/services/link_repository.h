#pragma once

#include "TessalineKit/async/published.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

namespace tessa {

// The facade through which the application handles short links, whatever
// service made them: the merged history in day sections, the tags of all
// services, search, creation, editing, deletion and analytics. One per
// process, reached through the DependencyContainer.
//
// `list` and `tags` are published values: a subscriber gets the current
// value at once and then every later one, in order. The Qt properties carry
// the same values for bindings. Parameters are taken by value, as the tasks
// may outlive the caller's arguments.
class LinkRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(tessa::ShortLinkList list READ list NOTIFY listChanged)
    Q_PROPERTY(QList<tessa::Tag> tags READ tags NOTIFY tagsChanged)
public:
    using QObject::QObject;
    ~LinkRepository() override = default;

    virtual ShortLinkList list() const = 0;
    virtual Publisher<ShortLinkList> &listPublisher() = 0;
    virtual QList<Tag> tags() const = 0;
    virtual Publisher<QList<Tag>> &tagsPublisher() = 0;

    // Reloads tags and history of every service; never fails.
    virtual QCoro::Task<> reloadHistory() = 0;
    virtual QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) = 0;
    virtual QCoro::Task<ShortLink> createLink(CreateLinkRequest request) = 0;
    virtual QCoro::Task<ShortLink> updateLink(ShortLink link, QString destinationURL, QStringList tags) = 0;
    virtual AnalyticsSupport analyticsSupport(const ShortLink &link) const = 0;
    virtual QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, TimeframeSelection timeframe,
                                                          QList<AnalyticsContentType> contentTypes) = 0;
    virtual QCoro::Task<> deleteLink(ShortLink link) = 0;

signals:
    void listChanged();
    void tagsChanged();
};

}  // namespace tessa

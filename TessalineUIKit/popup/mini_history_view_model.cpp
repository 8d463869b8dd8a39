#include "TessalineUIKit/popup/mini_history_view_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineKit/services/link_repository.h"

#include <QUrl>

namespace tessa::ui {

namespace {

qsizetype indexOfId(const QList<ShortLink> &links, const QString &id, qsizetype from) {
    for (qsizetype i = from; i < links.size(); ++i)
        if (links[i].id() == id) return i;
    return -1;
}

QCoro::Task<> reload(std::shared_ptr<LinkRepository> links) {
    try {
        co_await links->reloadHistory();
    } catch (...) {
        // The rows stay as they are; the next showing tries again.
    }
}

}  // namespace

MiniHistoryViewModel::MiniHistoryViewModel(DependencyContainer &dependencies, QObject *parent)
    : QAbstractListModel(parent), dependencies_(dependencies) {
    LinkRepository &repository = *dependencies.linkRepository();
    links_ = newestLinks(repository.list());
    subscribeToLaterValues(repository.listPublisher(), this,
                           [this](const ShortLinkList &list) { setLinks(newestLinks(list)); });
}

QList<ShortLink> MiniHistoryViewModel::newestLinks(const ShortLinkList &list) {
    QList<ShortLink> links;
    for (const ShortLinkList::Section &section : list.sections()) {
        for (const ShortLink &link : section.links()) {
            if (links.size() == maximumCount) return links;
            links.append(link);
        }
    }
    return links;
}

int MiniHistoryViewModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant MiniHistoryViewModel::data(const QModelIndex &index, int role) const {
    const ShortLink *link = index.isValid() ? linkAt(index.row()) : nullptr;
    if (!link) return {};
    switch (role) {
    case LinkIdRole: return link->id();
    case Qt::DisplayRole:
    case ShortURLRole: return formatShortURL(link->shortURL());
    case DestinationURLRole: return formatDestinationURL(link->destinationURL());
    case ClickCountTextRole:
        return link->clickCount()
                   ? localizedFormat(QStringLiteral("click-count"), {QString::number(*link->clickCount())})
                   : QString();
    case TagsRole: {
        QStringList names;
        for (const Tag &tag : link->tags()) names << tag.name();
        return names;
    }
    default: return {};
    }
}

QHash<int, QByteArray> MiniHistoryViewModel::roleNames() const {
    return {{LinkIdRole, "linkId"},
            {ShortURLRole, "shortURL"},
            {DestinationURLRole, "destinationURL"},
            {ClickCountTextRole, "clickCountText"},
            {TagsRole, "tags"}};
}

void MiniHistoryViewModel::onAppear() {
    if (links_.isEmpty()) return;
    spawn(reload(dependencies_.linkRepository()), this, "recent links reload");
}

void MiniHistoryViewModel::copy(int row) {
    if (const ShortLink *link = linkAt(row)) dependencies_.pasteboard()->copy(link->shortURL());
}

void MiniHistoryViewModel::openAnalytics(int row) {
    if (const ShortLink *link = linkAt(row)) emit dependencies_.navigation().showHistory(*link);
}

QString MiniHistoryViewModel::openInBrowserTitle() {
    return localizedFormat(QStringLiteral("link-open-in-browser.label"),
                           {localized(QStringLiteral("link-open-in-browser.browser-fallback"))});
}

void MiniHistoryViewModel::openInBrowser(int row) {
    if (const ShortLink *link = linkAt(row)) URLOpener::open(link->shortURL());
}

void MiniHistoryViewModel::shareByEmail(int row) {
    const ShortLink *link = linkAt(row);
    if (!link) return;
    URLOpener::open(QUrl::fromEncoded("mailto:?body=" + QUrl::toPercentEncoding(link->shortURLText())));
}

const ShortLink *MiniHistoryViewModel::linkAt(int row) const {
    return row >= 0 && row < links_.size() ? &links_[row] : nullptr;
}

void MiniHistoryViewModel::setLinks(const QList<ShortLink> &next) {
    const qsizetype before = links_.size();
    // Links that are gone, from the bottom up.
    for (qsizetype row = links_.size() - 1; row >= 0; --row) {
        if (indexOfId(next, links_[row].id(), 0) >= 0) continue;
        beginRemoveRows({}, int(row), int(row));
        links_.removeAt(row);
        endRemoveRows();
    }
    // Then row by row: kept in place, moved up, or new.
    for (qsizetype i = 0; i < next.size(); ++i) {
        const qsizetype at = indexOfId(links_, next[i].id(), i);
        if (at < 0) {
            beginInsertRows({}, int(i), int(i));
            links_.insert(i, next[i]);
            endInsertRows();
            continue;
        }
        if (at > i) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            links_.move(at, i);
            endMoveRows();
        }
        if (!(links_[i] == next[i])) {
            links_[i] = next[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    // What is left over (a link listed twice).
    if (links_.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(links_.size() - 1));
        links_.erase(links_.begin() + next.size(), links_.end());
        endRemoveRows();
    }
    if (links_.size() != before) emit countChanged();
}

}  // namespace tessa::ui

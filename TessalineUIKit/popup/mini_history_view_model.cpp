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

QCoro::Task<> reload(std::shared_ptr<LinkRepository> links) {
    try {
        co_await links->reloadHistory();
    } catch (...) {
        // The rows stay as they are; the next showing tries again.
    }
}

}  // namespace

MiniHistoryViewModel::MiniHistoryViewModel(DependencyContainer &dependencies, QObject *parent)
    : QAbstractListModel(parent), dependencies_(dependencies), opener_(new LinkOpener({}, dependencies, this)) {
    URLOpener::onBrowserAnswered(this, [this] { emit openInBrowserTitleChanged(); });
    LinkRepository &repository = *dependencies.linkRepository();
    rows_ = rowsOf(newestLinks(repository.list()));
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

QList<ShortLink> MiniHistoryViewModel::links() const {
    QList<ShortLink> links;
    for (const Row &row : rows_) links.append(row.link);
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
    case CopyNameRole:
        return localizedFormat(QStringLiteral("mini-history.copy.accessibility-label"),
                               {formatShortURL(link->shortURL())});
    case MenuNameRole:
        return localizedFormat(QStringLiteral("mini-history.menu.accessibility-label"),
                               {formatShortURL(link->shortURL())});
    default: return {};
    }
}

QHash<int, QByteArray> MiniHistoryViewModel::roleNames() const {
    return {{LinkIdRole, "linkId"},
            {ShortURLRole, "shortURL"},
            {DestinationURLRole, "destinationURL"},
            {ClickCountTextRole, "clickCountText"},
            {TagsRole, "tags"},
            {CopyNameRole, "copyName"},
            {MenuNameRole, "menuName"}};
}

void MiniHistoryViewModel::onAppear() {
    if (rows_.empty()) return;
    spawn(reload(dependencies_.linkRepository()), this, "recent links reload");
}

void MiniHistoryViewModel::copy(int row) {
    if (const ShortLink *link = linkAt(row)) dependencies_.pasteboard()->copy(link->shortURL());
}

void MiniHistoryViewModel::openAnalytics(int row) {
    if (const ShortLink *link = linkAt(row)) emit dependencies_.navigation().showHistory(*link);
}

QString MiniHistoryViewModel::openInBrowserTitle() const { return URLOpener::openInBrowserTitle(); }

void MiniHistoryViewModel::openInBrowser(int row) {
    if (const ShortLink *link = linkAt(row)) opener_->open(link->shortURL());
}

void MiniHistoryViewModel::shareByEmail(int row) {
    const ShortLink *link = linkAt(row);
    if (!link) return;
    opener_->compose(platform::MailDraft(link->shortURLText()));
}

const ShortLink *MiniHistoryViewModel::linkAt(int row) const {
    return row >= 0 && std::size_t(row) < rows_.size() ? &rows_[std::size_t(row)].link : nullptr;
}

std::vector<MiniHistoryViewModel::Row> MiniHistoryViewModel::rowsOf(const QList<ShortLink> &links) {
    std::vector<Row> rows;
    ui::RowKeys keys;
    for (const ShortLink &link : links) rows.push_back(Row{link, keys.next(ui::linkKey(link))});
    return rows;
}

void MiniHistoryViewModel::setLinks(const QList<ShortLink> &links) {
    const int before = count();
    ui::applyKeyedRows(*this, rows_, rowsOf(links));
    if (count() != before) emit countChanged();
}

}  // namespace tessa::ui

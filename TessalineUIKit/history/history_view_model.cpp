#include "TessalineUIKit/history/history_view_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/keyed_rows.h"

#include <QVariantMap>

namespace tessa::ui {
namespace {

// Spaces of every kind and the tab; line breaks count as text.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool hasText(const QString &query) {
    return std::any_of(query.cbegin(), query.cend(), [](QChar c) { return !isBlank(c); });
}

// The first link of the history with that short address.
std::optional<ShortLink> linkWithShortURL(const ShortLinkList &list, const QUrl &shortURL) {
    for (const ShortLinkList::Section &section : list.sections())
        for (const ShortLink &link : section.links())
            if (link.shortURL() == shortURL) return link;
    return std::nullopt;
}

std::optional<ShortLink> firstLink(const ShortLinkList &list) {
    if (list.sections().isEmpty() || list.sections().first().links().isEmpty()) return std::nullopt;
    return list.sections().first().links().first();
}

}  // namespace

HistoryViewModel::HistoryViewModel(DependencyContainer &dependencies, Clock &clock, QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      linkRepository_(dependencies.linkRepository()),
      links_(new HistoryListModel(this)),
      searchThrottler_(searchInterval, this, clock) {
    applyList(linkRepository_->list());

    subscribeToLaterValues(
        linkRepository_->listPublisher(), this,
        [this](const ShortLinkList &list) {
            applyList(list);
            updateSelectionIfNeeded();
            // A hidden new link deleted meanwhile has nothing left to show.
            if (newLinkHidden_ && !linkWithShortURL(list, newLink_->shortURL())) forgetNewLink();
            // Results on screen follow the history too (an edit under a
            // filter): the search runs again without a spinner.
            if (isSearching()) startSearch(SearchKind::again);
        },
        true);
    subscribeToLaterValues(
        linkRepository_->tagsPublisher(), this, [this](const QList<Tag> &tags) { setAllTags(tags); }, false);
    // The account's signal carries only later assignments.
    if (AuthRepository *auth = dependencies_.authRepository().get())
        connect(auth, &AuthRepository::accountChanged, this, &HistoryViewModel::refreshSelection, Qt::QueuedConnection);
    if (ServiceRepository *services = dependencies_.servicesRepository().get())
        subscribeToLaterValues(
            services->servicesPublisher(), this, [this](const auto &) { refreshSelection(); }, true);
    searchThrottler_.on([this](const std::monostate &) { performSearch(); });
}

HistoryViewModel::~HistoryViewModel() = default;

QString HistoryViewModel::errorDescription() const {
    const std::optional<AnyLocalizedError> error = state_.error();
    return error ? error->errorDescription() : QString();
}

void HistoryViewModel::setState(State state) {
    state_ = std::move(state);
    if (const std::optional<HistoryList> content = state_.content())
        links_->apply(*content);
    else
        links_->clear();
    updateSelectedRow();
    emit stateChanged();
}

void HistoryViewModel::setSelectedLink(std::optional<ShortLink> link) {
    const bool changed = link != selectedLink_;
    selectedLink_ = std::move(link);
    if (changed) {
        links_->setSelection(selectedLink_);
        updateSelectedRow();
        emit selectedLinkChanged();
    }
    emit selectedLinkAssigned(selectedLink_);
}

QVariant HistoryViewModel::selectedLinkValue() const {
    return selectedLink_ ? QVariant::fromValue(*selectedLink_) : QVariant();
}

void HistoryViewModel::setSelectedLinkValue(const QVariant &link) {
    const ShortLink *given = link.metaType() == QMetaType::fromType<ShortLink>()
                                 ? static_cast<const ShortLink *>(link.constData())
                                 : nullptr;
    setSelectedLink(given ? std::optional(*given) : std::nullopt);
}

QString HistoryViewModel::selectedShortURL() const {
    return selectedLink_ ? formatShortURL(selectedLink_->shortURL()) : QString();
}

bool HistoryViewModel::canEditSelection() const { return selectedLink_ && selectedLink_->supportsEditing(); }

void HistoryViewModel::updateSelectedRow() {
    const int row = selectedLink_ ? links_->rowOf(*selectedLink_) : -1;
    if (row == selectedRow_) return;
    selectedRow_ = row;
    emit selectedRowChanged();
}

void HistoryViewModel::setAllTags(QList<Tag> tags) {
    allTags_ = std::move(tags);
    emit allTagEntriesChanged();
}

QVariantList HistoryViewModel::allTagEntries() const {
    QVariantList entries;
    entries.reserve(allTags_.size());
    for (const Tag &tag : allTags_)
        entries.append(QVariantMap{{QStringLiteral("name"), tag.name()},
                                   {QStringLiteral("isFiltered"), filterTags_.contains(tag)}});
    return entries;
}

void HistoryViewModel::setSearchQuery(const QString &query) {
    const bool changed = query != searchQuery_;
    searchQuery_ = query;
    if (changed) emit searchQueryChanged();
    updateSearching();
    // Another search: what the notice said no longer holds. The end of the
    // search keeps the new link for when the history is back.
    if (changed && isSearching()) forgetNewLink();
    searchThrottler_.receive(std::monostate{});
}

void HistoryViewModel::setFilterTags(QList<Tag> tags) {
    const bool changed = tags != filterTags_;
    filterTags_ = std::move(tags);
    if (changed) {
        emit filterTagsChanged();
        emit allTagEntriesChanged();
    }
    updateSearching();
    if (changed && isSearching()) forgetNewLink();
    performSearch();
}

QStringList HistoryViewModel::filterTagNames() const {
    QStringList names;
    for (const Tag &tag : filterTags_) names.append(tag.name());
    return names;
}

bool HistoryViewModel::isSearching() const { return hasText(searchQuery_) || !filterTags_.isEmpty(); }

void HistoryViewModel::updateSearching() {
    const bool now = isSearching();
    if (now == searching_) return;
    searching_ = now;
    emit isSearchingChanged();
}

void HistoryViewModel::onAppear() {
    // A new showing starts afresh; an old creation selects nothing.
    forgetNewLink();
    clearSearch();
    emit appearing();
}

void HistoryViewModel::clearSearch() {
    // The new link that the search hid outlives the text going while the
    // tags still search: the search's end selects it.
    std::optional<ShortLink> hidden = std::exchange(newLink_, std::nullopt);
    setSearchQuery(QString());
    newLink_ = std::move(hidden);
    setFilterTags({});
}

void HistoryViewModel::toggleFilterTag(const Tag &tag) {
    QList<Tag> tags = filterTags_;
    if (tags.contains(tag))
        tags.removeAll(tag);
    else
        tags.append(tag);
    setFilterTags(std::move(tags));
}

void HistoryViewModel::toggleFilterTag(int index) {
    if (index < 0 || index >= allTags_.size()) return;
    toggleFilterTag(allTags_.at(index));
}

void HistoryViewModel::selectRow(int row) {
    if (row < 0 || row >= links_->count()) return;
    setSelectedLink(links_->linkAt(row));
}

void HistoryViewModel::moveSelection(int delta) {
    const int count = links_->count();
    if (count == 0 || delta == 0) return;
    const int row = selectedRow_ < 0 ? (delta > 0 ? 0 : count - 1) : std::clamp(selectedRow_ + delta, 0, count - 1);
    if (row != selectedRow_) selectRow(row);
}

void HistoryViewModel::followDeletion(const ShortLink &link) {
    if (!selectedLink_ || linkKey(*selectedLink_) != linkKey(link)) return;
    // The keys stay where the user was: Down goes on from the next link,
    // not from the top.
    const QString gone = linkKey(link);
    std::optional<ShortLink> inPlace;
    if (selectedRow_ >= 0) {
        for (int row = selectedRow_ + 1; row < links_->count() && !inPlace; ++row)
            if (linkKey(links_->linkAt(row)) != gone) inPlace = links_->linkAt(row);
        for (int row = selectedRow_ - 1; row >= 0 && !inPlace; --row)
            if (linkKey(links_->linkAt(row)) != gone) inPlace = links_->linkAt(row);
    }
    setSelectedLink(inPlace);
}

void HistoryViewModel::selectCreatedLink(const QVariant &value) {
    if (value.metaType() != QMetaType::fromType<ShortLink>()) return;
    const ShortLink link = *static_cast<const ShortLink *>(value.constData());
    forgetNewLink();
    if (!isSearching()) {
        setSelectedLink(link);
        return;
    }
    // Only an answer over the history that holds it can tell.
    newLink_ = link;
    newLinkSearch_ = searchGeneration_;
}

bool HistoryViewModel::placeNewLink(quint64 generation) {
    if (!newLink_ || generation <= newLinkSearch_) return false;
    const QUrl shortURL = newLink_->shortURL();
    for (int row = 0; row < links_->count(); ++row) {
        if (links_->linkAt(row).shortURL() == shortURL) {
            forgetNewLink();
            selectRow(row);
            return true;
        }
    }
    setNewLinkHidden(true);
    return false;
}

void HistoryViewModel::forgetNewLink() {
    newLink_.reset();
    setNewLinkHidden(false);
}

void HistoryViewModel::setNewLinkHidden(bool hidden) {
    if (hidden == newLinkHidden_) return;
    newLinkHidden_ = hidden;
    emit isNewLinkHiddenChanged();
}

void HistoryViewModel::applyList(const ShortLinkList &list) {
    if (isSearching()) return;
    // The list shown already (a search ended, a reload that brought nothing
    // new): a heavy user's thousands of rows are not built again for
    // nothing. Links compare by their shared fields first, so this is cheap.
    if (const std::optional<HistoryList> shown = state_.content();
        shown && shown->sections() && !list.isEmpty() && shown->sections()->sections() == list.sections())
        return;
    setState(list.isEmpty() ? State::empty() : State::content(HistoryList::list(list)));
}

void HistoryViewModel::updateSelectionIfNeeded() {
    if (!selectedLink_) return;
    const ShortLinkList list = linkRepository_->list();
    for (const ShortLinkList::Section &section : list.sections())
        for (const ShortLink &link : section.links())
            if (link == *selectedLink_) return;
    refreshSelection();
}

void HistoryViewModel::refreshSelection() {
    if (!selectedLink_) return;
    // Only the whole history counts, never the search results on screen.
    const ShortLinkList list = linkRepository_->list();
    const std::optional<ShortLink> same = linkWithShortURL(list, selectedLink_->shortURL());
    setSelectedLink(same ? same : firstLink(list));
}

void HistoryViewModel::performSearch() {
    if (!isSearching()) {
        // Whatever runs now makes every earlier search's answer stale.
        ++searchGeneration_;
        applyList(linkRepository_->list());
        // The search that hid the new link has ended: the link shows now.
        if (newLink_) {
            const ShortLink made = *newLink_;
            forgetNewLink();
            const std::optional<ShortLink> listed = linkWithShortURL(linkRepository_->list(), made.shortURL());
            setSelectedLink(listed ? *listed : made);
        }
        return;
    }
    startSearch(SearchKind::fresh);
}

void HistoryViewModel::startSearch(SearchKind kind) {
    const quint64 generation = ++searchGeneration_;
    if (kind == SearchKind::fresh) setState(State::loading());
    spawn(search(this, generation, kind, linkRepository_, searchQuery_, filterTags_), this, "history search");
}

void HistoryViewModel::followShownRows(SearchKind kind) {
    if (!selectedLink_ && kind == SearchKind::again) return;
    const int count = links_->count();
    if (selectedLink_) {
        const QUrl shortURL = selectedLink_->shortURL();
        for (int row = 0; row < count; ++row)
            if (links_->linkAt(row).shortURL() == shortURL) return;
    }
    setSelectedLink(count > 0 ? std::optional(links_->linkAt(0)) : std::nullopt);
}

QCoro::Task<> HistoryViewModel::search(QPointer<HistoryViewModel> self, quint64 generation, SearchKind kind,
                                       std::shared_ptr<LinkRepository> repository, QString query, QList<Tag> tags) {
    std::optional<State> answer;
    try {
        const QList<ShortLink> results = co_await repository->searchLink(query, tags);
        answer = results.isEmpty() ? State::empty() : State::content(HistoryList::search(results));
    } catch (const LocalizedError &error) {
        answer = State::error(error);
    } catch (...) {
        // An error without a text of its own must not leave the list loading.
        o11y::logError(std::current_exception());
        answer = State::error(GenericError());
    }
    // A newer search, or the end of the search, has taken over.
    if (!self || generation != self->searchGeneration_ || !self->isSearching()) co_return;
    self->setState(std::move(*answer));
    if (self->placeNewLink(generation)) co_return;
    // Nothing acts on a link the results hide.
    self->followShownRows(kind);
}

QCoro::Task<> HistoryViewModel::reloadHistory() {
    const std::shared_ptr<LinkRepository> repository = linkRepository_;
    try {
        co_await repository->reloadHistory();
    } catch (...) {
        // What is on screen stays: a failed reload is no reason to hide the
        // history the repository still holds.
        o11y::logError(std::current_exception());
    }
}

QCoro::Task<> HistoryViewModel::open(bool selectsNewest) {
    QPointer<HistoryViewModel> self(this);
    co_await reloadHistory();
    if (!self || !selectsNewest || self->selectedLink_) co_return;
    self->setSelectedLink(firstLink(self->linkRepository_->list()));
}

void HistoryViewModel::startOpening(bool selectsNewest) { spawn(open(selectsNewest), this, "open history"); }

}  // namespace tessa::ui

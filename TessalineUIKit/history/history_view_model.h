#pragma once

#include "TessalineKit/async/throttler.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/history/history_list.h"
#include "TessalineUIKit/history/history_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace tessa {
class Clock;
class DependencyContainer;
class LinkRepository;
}  // namespace tessa

namespace tessa::ui {

// The model behind the history list: the repository's merged history as a
// screen state, the search over the search text and the tag filter, the
// tags to filter by, and the selected link, kept valid while the history
// changes underneath it and never hidden by a search: a search's answer
// keeps the selection when it lists it and otherwise selects its first
// result, or none. A deleted link hands the selection to the row now in its
// place; a link made in the window is selected, or, where the search on
// screen hides it, said to be hidden until the search ends.
//
// One per history window. The window's search field writes `searchQuery` at
// every change and shows it back (so that clearing the query here clears the
// field); its tag menu lists `allTags` and toggles entries by their index;
// its link commands act on `selectedLink`. The window calls onAppear() each
// time it is about to show.
//
// The state is `empty` or `content` with the whole history from
// construction on; `loading` is only seen while a search runs. A search
// starts at most every 0.5 s while the text changes (on the injected
// clock), at once when the tag filter changes; only the latest search's
// answer is shown. A change of the history while results show runs the
// search again, without the loading state. What the repositories publish
// reaches the model on a later turn of the event loop.
class HistoryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tessa::ui::ViewStateKind::Kind stateKind READ stateKind NOTIFY stateChanged)
    // The error state's text; empty in every other state.
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY stateChanged)
    // The rows shown: those of the content state, none in the others.
    Q_PROPERTY(tessa::ui::HistoryListModel *links READ links CONSTANT)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    // Every tag of the repository, in its order, each as {"name", "isFiltered"};
    // toggleFilterTag() takes an index into it.
    Q_PROPERTY(QVariantList allTags READ allTagEntries NOTIFY allTagEntriesChanged)
    Q_PROPERTY(QStringList filterTagNames READ filterTagNames NOTIFY filterTagsChanged)
    // The selected link as an opaque value for other C++ models (a
    // tessa::ShortLink), or null when none is selected; set as
    // setSelectedLink() (anything but a link selects none).
    Q_PROPERTY(QVariant selectedLink READ selectedLinkValue WRITE setSelectedLinkValue NOTIFY selectedLinkChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedLinkChanged)
    // The selection's short address as shown; empty without a selection.
    Q_PROPERTY(QString selectedShortURL READ selectedShortURL NOTIFY selectedLinkChanged)
    // A link is selected and its domain lets it be edited.
    Q_PROPERTY(bool canEditSelection READ canEditSelection NOTIFY selectedLinkChanged)
    // The first row of `links` showing the selection; -1 when none does.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    // A link just made in the window is missing from the search's results;
    // ending the search (clearSearch) selects it.
    Q_PROPERTY(bool isNewLinkHidden READ isNewLinkHidden NOTIFY isNewLinkHiddenChanged)

public:
    using State = ViewState<HistoryList>;

    // `dependencies` and `clock` must outlive the model.
    explicit HistoryViewModel(DependencyContainer &dependencies = AppServices::container(),
                              Clock &clock = *AppServices::stores().clock, QObject *parent = nullptr);
    ~HistoryViewModel() override;

    static constexpr std::chrono::milliseconds searchInterval{500};

    const State &state() const { return state_; }
    ViewStateKind::Kind stateKind() const { return state_.kind(); }
    QString errorDescription() const;
    HistoryListModel *links() const { return links_; }

    const std::optional<ShortLink> &selectedLink() const { return selectedLink_; }
    // Stores the selection and then announces it on selectedLinkAssigned,
    // also when it equals the one before.
    void setSelectedLink(std::optional<ShortLink> link);
    QVariant selectedLinkValue() const;
    void setSelectedLinkValue(const QVariant &link);
    bool hasSelection() const { return selectedLink_.has_value(); }
    QString selectedShortURL() const;
    bool canEditSelection() const;
    int selectedRow() const { return selectedRow_; }

    const QList<Tag> &allTags() const { return allTags_; }
    QVariantList allTagEntries() const;

    QString searchQuery() const { return searchQuery_; }
    // Stores the text; the search runs through the throttle.
    void setSearchQuery(const QString &query);
    const QList<Tag> &filterTags() const { return filterTags_; }
    // Stores the tags and searches at once.
    void setFilterTags(QList<Tag> tags);
    QStringList filterTagNames() const;

    // The search text holds more than spaces and tabs, or tags are chosen.
    bool isSearching() const;

    DependencyContainer &dependencies() const { return dependencies_; }

    // The window is about to show: the search text and the tag filter are
    // cleared, and the whole history is shown at once; then `appearing`.
    Q_INVOKABLE void onAppear();
    // Ends the search (Escape): clears the text and the tag filter.
    Q_INVOKABLE void clearSearch();

    // Adds the tag to the filter, or takes every equal tag out of it when it
    // is there. By value: tags without ids are told apart by their names.
    void toggleFilterTag(const Tag &tag);
    // The same for the tag at `index` of allTags; an index out of range does
    // nothing.
    Q_INVOKABLE void toggleFilterTag(int index);

    // Selects the link of the row; an index out of range does nothing.
    Q_INVOKABLE void selectRow(int row);
    // Moves the selection `delta` rows up or down the list, stopping at its
    // ends; without a selection, selects the first row (or the last when
    // moving up).
    Q_INVOKABLE void moveSelection(int delta);
    Q_INVOKABLE void clearSelection() { setSelectedLink(std::nullopt); }

    // `link` was deleted. Where it is the selection, the row now in its place
    // takes it (the one below, else the one above), else none is left.
    void followDeletion(const ShortLink &link);
    // A link the user has just made (a tessa::ShortLink; anything else does
    // nothing). Without a search it is selected at once. With one, the
    // answer of the search run again over the new history selects it where
    // it lists it and otherwise sets isNewLinkHidden; that stays until the
    // search changes (forgotten) or ends (selected).
    Q_INVOKABLE void selectCreatedLink(const QVariant &link);
    bool isNewLinkHidden() const { return newLinkHidden_; }

    // Reloads the history of every service; never fails. A failed reload
    // leaves the list as it is.
    QCoro::Task<> reloadHistory();
    // The screen came on screen: reloads the history, then, when
    // `selectsNewest` and nothing is selected, selects the newest link.
    QCoro::Task<> open(bool selectsNewest);
    Q_INVOKABLE void startOpening(bool selectsNewest);

signals:
    void stateChanged();
    void isSearchingChanged();
    void searchQueryChanged();
    void filterTagsChanged();
    void allTagEntriesChanged();
    // The selection changed to another value.
    void selectedLinkChanged();
    // Every assignment of the selection, also of an equal value: the stream
    // the detail pane follows.
    void selectedLinkAssigned(const std::optional<tessa::ShortLink> &link);
    void selectedRowChanged();
    void isNewLinkHiddenChanged();
    // The window is about to show again (onAppear): what it shows from now
    // on is a new showing.
    void appearing();

private:
    void setState(State state);
    void setAllTags(QList<Tag> tags);
    void applyList(const ShortLinkList &list);
    void updateSelectionIfNeeded();
    void refreshSelection();
    // A search for a new text or filter, or the same search again because
    // the history changed underneath its results.
    enum class SearchKind { fresh, again };
    void performSearch();
    void startSearch(SearchKind kind);
    // Keeps the selection when a row shows it; otherwise selects the first
    // row, or none. A search run again leaves no selection alone.
    void followShownRows(SearchKind kind);
    void updateSearching();
    void updateSelectedRow();
    // After a search's answer: selects the new link where the rows show it;
    // otherwise it is hidden. True when it was selected.
    bool placeNewLink(quint64 generation);
    void forgetNewLink();
    void setNewLinkHidden(bool hidden);
    static QCoro::Task<> search(QPointer<HistoryViewModel> self, quint64 generation, SearchKind kind,
                                std::shared_ptr<LinkRepository> repository, QString query, QList<Tag> tags);

    DependencyContainer &dependencies_;
    std::shared_ptr<LinkRepository> linkRepository_;
    HistoryListModel *links_;
    State state_;
    std::optional<ShortLink> selectedLink_;
    int selectedRow_ = -1;
    QList<Tag> allTags_;
    QString searchQuery_;
    QList<Tag> filterTags_;
    bool searching_ = false;
    // Counts search steps; only the latest one's answer is shown.
    quint64 searchGeneration_ = 0;
    Throttler<std::monostate> searchThrottler_;
    // The link made during a search, until an answer after `newLinkSearch_`
    // lists it or the search changes or ends.
    std::optional<ShortLink> newLink_;
    quint64 newLinkSearch_ = 0;
    bool newLinkHidden_ = false;
};

}  // namespace tessa::ui

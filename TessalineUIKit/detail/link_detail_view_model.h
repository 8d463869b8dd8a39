#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// What the analytics area of the detail pane shows.
namespace AnalyticsStateKind {
Q_NAMESPACE
QML_ELEMENT
enum Kind { Content, Unsupported, Error, Loading, Empty };
Q_ENUM_NS(Kind)
}  // namespace AnalyticsStateKind

// Why analytics are unavailable, as the unavailable card tells it.
namespace AnalyticsUnavailableContext {
Q_NAMESPACE
QML_ELEMENT
enum Kind { AnalyticsUnavailable, LegacySignUpRequired, LegacyLinkUnsupported };
Q_ENUM_NS(Kind)
}  // namespace AnalyticsUnavailableContext

AnalyticsUnavailableContext::Kind unavailableContext(AnalyticsRecoverySuggestion suggestion);

// The analytics area's state over a loaded value. Errors are equal when they
// read the same.
template <typename T> class AnalyticsViewState {
public:
    struct Content {
        T value;
        friend bool operator==(const Content &, const Content &) = default;
    };
    struct Unsupported {
        AnalyticsRecoverySuggestion suggestion;
        friend bool operator==(const Unsupported &, const Unsupported &) = default;
    };
    struct Error {
        AnyLocalizedError error;
        friend bool operator==(const Error &a, const Error &b) {
            return a.error.errorDescription() == b.error.errorDescription();
        }
    };
    struct Loading {
        friend bool operator==(const Loading &, const Loading &) = default;
    };
    struct Empty {
        friend bool operator==(const Empty &, const Empty &) = default;
    };

    AnalyticsViewState() : value_(Empty{}) {}
    static AnalyticsViewState content(T value) { return AnalyticsViewState(Content{std::move(value)}); }
    static AnalyticsViewState unsupported(AnalyticsRecoverySuggestion s) { return AnalyticsViewState(Unsupported{s}); }
    static AnalyticsViewState error(AnyLocalizedError e) { return AnalyticsViewState(Error{std::move(e)}); }
    static AnalyticsViewState loading() { return AnalyticsViewState(Loading{}); }
    static AnalyticsViewState empty() { return AnalyticsViewState(Empty{}); }

    AnalyticsStateKind::Kind kind() const {
        return std::visit(Overloaded{
                              [](const Content &) { return AnalyticsStateKind::Content; },
                              [](const Unsupported &) { return AnalyticsStateKind::Unsupported; },
                              [](const Error &) { return AnalyticsStateKind::Error; },
                              [](const Loading &) { return AnalyticsStateKind::Loading; },
                              [](const Empty &) { return AnalyticsStateKind::Empty; },
                          },
                          value_);
    }
    const T *content() const {
        auto *c = std::get_if<Content>(&value_);
        return c ? &c->value : nullptr;
    }
    std::optional<AnalyticsRecoverySuggestion> suggestion() const {
        if (auto *u = std::get_if<Unsupported>(&value_)) return u->suggestion;
        return std::nullopt;
    }
    std::optional<AnyLocalizedError> error() const {
        if (auto *e = std::get_if<Error>(&value_)) return e->error;
        return std::nullopt;
    }

    friend bool operator==(const AnalyticsViewState &, const AnalyticsViewState &) = default;

private:
    using Value = std::variant<Content, Unsupported, Error, Loading, Empty>;
    explicit AnalyticsViewState(Value v) : value_(std::move(v)) {}
    Value value_;
};

// The detail pane's model: the selected link, its click analytics for the
// chosen timeframe with the total click count, and the timeframes its
// service offers. It follows the history list's selection
// (one loop turn later), loads analytics through the link repository and
// records "view_link_details" when a load starts or an unsupported state
// shows, once per showing: a showing starts with another link, another
// timeframe, the pane coming on screen (reload()) and the window showing
// again (the list's `appearing`). The same link assigned again (the list
// refreshed, the row clicked again) reloads without a second event.
//
// Assigning the link or the timeframe starts a reload on the next loop turn,
// also for an equal value. Reloads run side by side; one that finishes
// after the link or the timeframe changed again writes nothing, so a slow
// answer for the previous link never shows under the current one. A new
// link shows no click count until its own arrives. A failed load shows the
// failure (described; an error of no known kind as the generic one), never
// a claim that the service has no analytics.
class LinkDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The history list whose selection the model follows.
    Q_PROPERTY(tessa::ui::HistoryViewModel *selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY linkChanged)
    // The link as an opaque value for other C++ models (a tessa::ShortLink),
    // null without one.
    Q_PROPERTY(QVariant link READ linkValue NOTIFY linkChanged)
    Q_PROPERTY(QString createdDateText READ createdDateText NOTIFY linkChanged)
    // The link's title; empty when it has none.
    Q_PROPERTY(QString title READ title NOTIFY linkChanged)
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY linkChanged)
    Q_PROPERTY(QString shortURLText READ shortURLText NOTIFY linkChanged)
    // The count, or null while there is none.
    Q_PROPERTY(QVariant clickCount READ clickCountValue NOTIFY clickCountChanged)
    Q_PROPERTY(QString clickCountText READ clickCountText NOTIFY clickCountChanged)
    Q_PROPERTY(tessa::ui::AnalyticsStateKind::Kind analyticsKind READ analyticsKind NOTIFY analyticsChanged)
    // The error state's text; empty in the others.
    Q_PROPERTY(QString analyticsErrorDescription READ analyticsErrorDescription NOTIFY analyticsChanged)
    // The unsupported state's reason.
    Q_PROPERTY(tessa::ui::AnalyticsUnavailableContext::Kind unavailableContext READ unavailableContextKind NOTIFY
                   analyticsChanged)
    // The content state's timeline (a ShortLinkAnalytics::Timeline), null in
    // the others.
    Q_PROPERTY(QVariant timeline READ timelineValue NOTIFY analyticsChanged)
    // The breakdown sections of the content state, in the order countries,
    // devices, regions, referrers, each only when the service delivers it:
    // {"type", "title", "colorName", "placeholderText",
    //  "placeholderImages": [{"flag", "icon"}], "rows": [...], "maxValue"},
    // rows being {"id", "name", "clickCount", "countText", "flag", "icon"}
    // (flag: the flag emoji or empty; icon: an icon name or empty).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY analyticsChanged)
    // The timeframes offered, each {"id" (raw value), "name"}.
    Q_PROPERTY(QVariantList timeframeOptions READ timeframeOptionEntries NOTIFY timeframeOptionsChanged)
    Q_PROPERTY(
        QString analyticsTimeframe READ analyticsTimeframeId WRITE selectTimeframe NOTIFY analyticsTimeframeChanged)

public:
    using Analytics = AnalyticsViewState<ShortLinkAnalytics>;
    using LinkState = ViewState<ShortLink>;

    // `dependencies` must outlive the model. Stores the initial state and
    // loads nothing.
    explicit LinkDetailViewModel(std::optional<ShortLink> link = std::nullopt,
                                 DependencyContainer &dependencies = AppServices::container(),
                                 QObject *parent = nullptr);
    ~LinkDetailViewModel() override;

    // Follows `selection`'s selected link from now on; its current value
    // arrives one loop turn later.
    HistoryViewModel *selection() const { return selection_; }
    void setSelection(HistoryViewModel *selection);

    const LinkState &link() const { return link_; }
    std::optional<ShortLink> currentLink() const { return link_.content(); }
    // Assigns the link and starts a reload; none assigns empty. Another link
    // (by id and service) starts a showing.
    void setLink(std::optional<ShortLink> link);
    bool hasLink() const { return link_.kind() == ViewStateKind::Content; }
    QVariant linkValue() const;
    QString createdDateText() const;
    QString title() const;
    QString destinationText() const;
    QString shortURLText() const;

    const std::optional<qint64> &clickCount() const { return clickCount_; }
    QVariant clickCountValue() const;
    QString clickCountText() const;

    const Analytics &analytics() const { return analytics_; }
    AnalyticsStateKind::Kind analyticsKind() const { return analytics_.kind(); }
    QString analyticsErrorDescription() const;
    AnalyticsUnavailableContext::Kind unavailableContextKind() const;
    QVariant timelineValue() const;
    QVariantList sections() const;

    const QList<TimeframeSelection> &timeframeOptions() const { return timeframeOptions_; }
    QVariantList timeframeOptionEntries() const;
    TimeframeSelection analyticsTimeframe() const { return analyticsTimeframe_; }
    QString analyticsTimeframeId() const { return analyticsTimeframe_.rawValue(); }
    // Assigns the timeframe (the picker) and starts a reload.
    void setAnalyticsTimeframe(TimeframeSelection timeframe);
    // The same by raw value; an unknown one does nothing.
    Q_INVOKABLE void selectTimeframe(const QString &id);

    // The content types the link's service delivers; none without a link or
    // for a service without analytics.
    QList<AnalyticsContentType> supportedContentTypes() const;

    // Decides what the analytics area shows for the current link and
    // timeframe and loads it; never throws.
    QCoro::Task<> reloadAnalytics();
    // The same, not awaited, as a new showing: what the pane calls each time
    // it shows.
    Q_INVOKABLE void reload();

    // The unavailable card's button was pressed: records the tutorial or
    // the sign-up event of the shown reason.
    Q_INVOKABLE void recordUnavailableAction() const;

    // The timeframes a kind of support offers.
    static QList<TimeframeSelection> timeframeOptions(const AnalyticsSupport &support);

signals:
    void selectionChanged();
    void linkChanged();
    void clickCountChanged();
    void analyticsChanged();
    void timeframeOptionsChanged();
    void analyticsTimeframeChanged();

private:
    void assignLink(LinkState link);
    void assignTimeframe(TimeframeSelection timeframe);
    void assignTimeframeOptions(QList<TimeframeSelection> options);
    void setClickCount(std::optional<qint64> count);
    void setAnalytics(Analytics analytics);
    void scheduleReload();
    // Records the detail-view event, unless this showing has it already.
    void trackView(const QString &state);

    DependencyContainer &dependencies_;
    QPointer<HistoryViewModel> selection_;
    QMetaObject::Connection selectionConnection_;
    QMetaObject::Connection appearingConnection_;
    LinkState link_;
    std::optional<qint64> clickCount_;
    Analytics analytics_;
    QList<TimeframeSelection> timeframeOptions_;
    TimeframeSelection analyticsTimeframe_ = TimeframeSelection::lastDay;
    // Counts assignments of the link and the timeframe; a load writes its
    // outcome only while the count is the one it started with.
    quint64 generation_ = 0;
    // The current showing has recorded its detail-view event.
    bool viewRecorded_ = false;
};

}  // namespace tessa::ui

/*
 * Keeps the detail of one link in step with its analytics. A new link or timeframe raises
 * generation_ and queues a reload; reloadAnalytics() first brings the timeframe options and the
 * chosen timeframe in line with what the link's service supports, then either shows why there are
 * no analytics or loads them. A load remembers the generation it started under and drops its
 * result if that has moved on. The link can be set directly or follow a HistoryViewModel's
 * selection. The remaining methods turn the current state into texts and variant maps for QML, and
 * viewRecorded_ keeps repeated reloads from recording the same view twice.
 */
#include "TessalineUIKit/detail/link_detail_view_model.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/day_title.h"
#include "TessalineUIKit/detail/bar_chart.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QLocale>

namespace tessa::ui {

AnalyticsUnavailableContext::Kind unavailableContext(AnalyticsRecoverySuggestion suggestion) {
    switch (suggestion) {
    case AnalyticsRecoverySuggestion::unavailable: return AnalyticsUnavailableContext::AnalyticsUnavailable;
    case AnalyticsRecoverySuggestion::legacySignUpRequired: return AnalyticsUnavailableContext::LegacySignUpRequired;
    case AnalyticsRecoverySuggestion::legacyUnsupported: return AnalyticsUnavailableContext::LegacyLinkUnsupported;
    }
    // Reached only by a value outside the enumerators; a new enumerator needs its own case above,
    // or it reads as plainly unavailable.
    return AnalyticsUnavailableContext::AnalyticsUnavailable;
}

namespace {

// The "state" of the detail-view event for an unsupported reason.
QString stateName(AnalyticsRecoverySuggestion suggestion) {
    switch (suggestion) {
    case AnalyticsRecoverySuggestion::unavailable: return QStringLiteral("unsupported");
    case AnalyticsRecoverySuggestion::legacySignUpRequired: return QStringLiteral("legacySignUpRequired");
    case AnalyticsRecoverySuggestion::legacyUnsupported: return QStringLiteral("legacyUnsupported");
    }
    return QStringLiteral("unsupported");
}

// The desktop icon for a symbol name of the analytics.
QString iconName(const QString &symbol) {
    // Built once, on the first call, and shared by later ones; a symbol that is not listed gets
    // the question mark icon.
    static const QHash<QString, QString> icons = {
        {QStringLiteral("gamecontroller"), QStringLiteral("input-gaming-symbolic")},
        {QStringLiteral("iphone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("ipad"), QStringLiteral("tablet-symbolic")},
        {QStringLiteral("macbook"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("tv"), QStringLiteral("tv-symbolic")},
        {QStringLiteral("applewatch"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("cpu"), QStringLiteral("application-x-firmware-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("questionmark.app.fill"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("globe.americas"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("globe.europe.africa"), QStringLiteral("network-workgroup-symbolic")},
        {QStringLiteral("globe.asia.australia"), QStringLiteral("emblem-shared-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("cursorarrow.click.2"), QStringLiteral("input-mouse-symbolic")},
        {QStringLiteral("arrow.up.forward"), QStringLiteral("send-to-symbolic")},
    };
    return icons.value(symbol, QStringLiteral("dialog-question-symbolic"));
}

// Both keys are present in the result, with one of them empty: a country flag fills "flag" with
// its text, any other image fills "icon" with a mapped icon name.
QVariantMap imageEntry(const BarChartImage &image) {
    const bool flag = image.kind == BarChartImage::Kind::countryFlag;
    return {{QStringLiteral("flag"), flag ? image.text : QString()},
            {QStringLiteral("icon"), flag ? QString() : iconName(image.text)}};
}

}  // namespace

// Starts no load by itself; that takes a setter or reload(). The initial options lack lastQuarter,
// so for a service with timeline selection the first reload finds four options against five,
// replaces them and queues a second reload, which does the loading.
LinkDetailViewModel::LinkDetailViewModel(std::optional<ShortLink> link, DependencyContainer &dependencies,
                                         QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      link_(link ? LinkState::content(*link) : LinkState::empty()),
      timeframeOptions_{TimeframeSelection::lastDay, TimeframeSelection::lastWeek, TimeframeSelection::lastMonth,
                        TimeframeSelection::lastYear} {}

LinkDetailViewModel::~LinkDetailViewModel() = default;

// Follows another selection, or none. Passing null only ends the following: the link shown last
// stays.
void LinkDetailViewModel::setSelection(HistoryViewModel *selection) {
    if (selection_ == selection) return;
    disconnect(selectionConnection_);
    disconnect(appearingConnection_);
    selection_ = selection;
    if (selection) {
        // Each value one loop turn after it was assigned, the current one
        // included: the value current now, not whatever is current then,
        // which an assignment in between delivers on its own.
        selectionConnection_ = connect(selection, &HistoryViewModel::selectedLinkAssigned, this,
                                       [this](const std::optional<ShortLink> &link) {
                                           // With `this` as context, Qt drops the queued call if
                                           // the model is destroyed first.
                                           QMetaObject::invokeMethod(
                                               this, [this, link] { setLink(link); }, Qt::QueuedConnection);
                                       });
        QMetaObject::invokeMethod(
            this,
            [this, link = selection->selectedLink()] {
                // The selection may have been cleared before this turn came; its link is then no
                // longer wanted.
                if (selection_) setLink(link);
            },
            Qt::QueuedConnection);
        // When the history appears again, the next reload counts as a new view and is recorded.
        appearingConnection_ =
            connect(selection, &HistoryViewModel::appearing, this, [this] { viewRecorded_ = false; });
    }
    emit selectionChanged();
}

void LinkDetailViewModel::setLink(std::optional<ShortLink> link) {
    assignLink(link ? LinkState::content(std::move(*link)) : LinkState::empty());
}

// Takes the new link and starts over, even when it is the same link again: the count is cleared,
// the analytics go back to loading and a reload is queued.
void LinkDetailViewModel::assignLink(LinkState link) {
    const auto identity = [](const LinkState &state) -> std::optional<std::pair<QString, QString>> {
        const auto shown = state.content();
        if (!shown) return std::nullopt;
        return std::pair(shown->id(), shown->domain().serviceID());
    };
    // Compares id and service only, so a copy of the shown link with, say, a new title is reloaded
    // without recording a second view.
    if (identity(link) != identity(link_)) viewRecorded_ = false;
    link_ = std::move(link);
    // Makes a load still running for the previous link discard its outcome.
    ++generation_;
    emit linkChanged();
    // The previous link's count must not stand beside the new one.
    setClickCount(std::nullopt);
    setAnalytics(Analytics::loading());
    scheduleReload();
}

void LinkDetailViewModel::setAnalyticsTimeframe(TimeframeSelection timeframe) { assignTimeframe(timeframe); }

void LinkDetailViewModel::selectTimeframe(const QString &id) {
    // An id that names no timeframe is ignored and the current one stays.
    if (const auto timeframe = TimeframeSelection::fromRawValue(id)) assignTimeframe(*timeframe);
}

// Reloads even if the timeframe is unchanged, but only a different one counts as a new view.
// Unlike assignLink() it leaves the analytics alone, so the old figures stay up until the new ones
// arrive.
void LinkDetailViewModel::assignTimeframe(TimeframeSelection timeframe) {
    if (timeframe != analyticsTimeframe_) viewRecorded_ = false;
    analyticsTimeframe_ = timeframe;
    ++generation_;
    emit analyticsTimeframeChanged();
    scheduleReload();
}

// Replaces the options and selects the first of them, whatever was selected before. The reload
// comes from assignTimeframe(), so callers need not queue one.
void LinkDetailViewModel::assignTimeframeOptions(QList<TimeframeSelection> options) {
    timeframeOptions_ = std::move(options);
    emit timeframeOptionsChanged();
    assignTimeframe(timeframeOptions_.isEmpty() ? TimeframeSelection::lastDay : timeframeOptions_.first());
}

void LinkDetailViewModel::setClickCount(std::optional<qint64> count) {
    // Compared before the assignment, and notified after it, so that receivers read the new count.
    const bool changed = clickCount_ != count;
    clickCount_ = count;
    if (changed) emit clickCountChanged();
}

void LinkDetailViewModel::setAnalytics(Analytics analytics) {
    const bool changed = !(analytics_ == analytics);
    analytics_ = std::move(analytics);
    if (changed) emit analyticsChanged();
}

// Queues the reload for a later turn of the event loop, after the setter that asked for it has
// finished. Calls are not merged: setting a link and then a timeframe in one turn queues two
// reloads, and both read the final link and timeframe when they run.
void LinkDetailViewModel::scheduleReload() {
    QPointer<LinkDetailViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) spawn(self->reloadAnalytics(), self, "reload analytics");
        },
        Qt::QueuedConnection);
}

// Reloads at once instead of queueing, and lets the view be recorded again. The generation stays
// as it is, so a load already running for the same link and timeframe may still deliver its
// result.
void LinkDetailViewModel::reload() {
    viewRecorded_ = false;
    spawn(reloadAnalytics(), this, "reload analytics");
}

// The timeframes offered for a kind of support, with the default first, as
// assignTimeframeOptions() selects the first entry. No list is empty. `more` is not a period to
// load: reloadAnalytics() answers it with the unsupported state.
QList<TimeframeSelection> LinkDetailViewModel::timeframeOptions(const AnalyticsSupport &support) {
    using T = TimeframeSelection;
    switch (support.kind()) {
    case AnalyticsSupport::Kind::timelineSelection:
        return {T::lastDay, T::lastWeek, T::lastMonth, T::lastQuarter, T::lastYear};
    case AnalyticsSupport::Kind::noSelection: return {T::allTime, T::more};
    case AnalyticsSupport::Kind::unsupported: return {T::more};
    }
    return {T::more};
}

QList<AnalyticsContentType> LinkDetailViewModel::supportedContentTypes() const {
    const auto link = link_.content();
    if (!link) return {};
    // Support that names no content types counts as an empty list, which leaves sections() with
    // nothing to show.
    return dependencies_.linkRepository()->analyticsSupport(*link).contentTypes().value_or(
        QList<AnalyticsContentType>{});
}

void LinkDetailViewModel::trackView(const QString &state) {
    // One event per view: the flag is cleared by a different link or timeframe, by reload() and by
    // the history appearing again.
    if (viewRecorded_) return;
    viewRecorded_ = true;
    const auto link = link_.content();
    // Qualified, because plain `Analytics` in this class is the state of the loaded figures, not
    // the event recorder.
    tessa::Analytics::track(QStringLiteral("view_link_details"),
                            {{QStringLiteral("service"), link ? link->domain().serviceID() : QString()},
                             {QStringLiteral("selection"), analyticsTimeframe_.rawValue()},
                             {QStringLiteral("state"), state}});
}

// Works in passes. A pass that finds the options or the timeframe out of step corrects them and
// ends, because the correction has queued the next pass. For example, on a link without timeline
// selection the initial four options become allTime and more, allTime is selected, and the next
// pass finds both in order and loads.
QCoro::Task<> LinkDetailViewModel::reloadAnalytics() {
    QPointer<LinkDetailViewModel> self(this);
    const auto link = link_.content();
    if (!link) {
        setAnalytics(Analytics::empty());
        setClickCount(std::nullopt);
        co_return;
    }
    const std::shared_ptr<LinkRepository> repository = dependencies_.linkRepository();
    const AnalyticsSupport support = repository->analyticsSupport(*link);
    const QList<TimeframeSelection> options = timeframeOptions(support);
    // Order counts in this comparison too. Going on after the correction would load once here and
    // again in the queued pass.
    if (timeframeOptions_ != options) {
        assignTimeframeOptions(options);
        co_return;
    }
    // Happens when a timeframe was set that the service does not offer: lastQuarter with the
    // options allTime and more falls back to allTime.
    if (!options.contains(analyticsTimeframe_)) {
        assignTimeframe(options.isEmpty() ? TimeframeSelection::lastDay : options.first());
        co_return;
    }
    // Nothing is loaded for this choice. A load still running for the earlier timeframe cannot
    // overwrite the state set here, since choosing `more` raised the generation.
    if (analyticsTimeframe_ == TimeframeSelection::more) {
        if (const auto suggestion = support.recoverySuggestion()) {
            trackView(stateName(*suggestion));
            // No analytics will supply a count, so the one carried by the link itself is shown.
            setClickCount(link->clickCount());
            setAnalytics(Analytics::unsupported(*suggestion));
        } else {
            trackView(QStringLiteral("unsupported"));
            setAnalytics(Analytics::unsupported(AnalyticsRecoverySuggestion::unavailable));
        }
        co_return;
    }

    // Recorded before the load, so a view whose load then fails is still recorded as "content".
    trackView(QStringLiteral("content"));
    // Only the empty state turns into loading here; content or an error from before stays visible
    // while the new load runs.
    if (analytics_.kind() == AnalyticsStateKind::Empty) {
        setClickCount(std::nullopt);
        setAnalytics(Analytics::loading());
    }
    // Taken before the await, to be compared with generation_ after it. The local copies of the
    // link, timeframe and repository pointer live in the coroutine's frame, so they last through
    // the load whatever happens to the model.
    const quint64 generation = generation_;
    const TimeframeSelection timeframe = analyticsTimeframe_;
    std::optional<ShortLinkAnalytics> result;
    std::optional<AnyLocalizedError> failure;
    try {
        // The content types are worked out before the coroutine is suspended, while the model is
        // certain to exist.
        result = co_await repository->loadAnalytics(*link, timeframe, supportedContentTypes());
    } catch (...) {
        // Not a reason to claim the service has no analytics: the load
        // failed, and the user is told so.
        failure = AnyLocalizedError::describing(std::current_exception());
    }
    // Gone, or the link or the timeframe changed while this load ran: its
    // outcome belongs to what is no longer shown.
    if (!self || self->generation_ != generation) co_return;
    if (result) {
        // The count must be read before the next line moves the result away.
        setClickCount(result->clickCount());
        setAnalytics(Analytics::content(std::move(*result)));
    } else {
        setClickCount(std::nullopt);
        // `failure` is set whenever `result` is not: either the load returned or the handler above
        // ran.
        setAnalytics(Analytics::error(*failure));
    }
}

void LinkDetailViewModel::recordUnavailableAction() const {
    // Goes by the same context that the view is given, so the event matches the explanation on
    // screen. The two tutorial cases share one event name and differ in "context".
    switch (unavailableContextKind()) {
    case AnalyticsUnavailableContext::LegacySignUpRequired:
        tessa::Analytics::track(QStringLiteral("link_analytics_sign_up"));
        return;
    case AnalyticsUnavailableContext::LegacyLinkUnsupported:
        tessa::Analytics::track(QStringLiteral("link_analytics_tsslne_tutorial"),
                                {{QStringLiteral("context"), QStringLiteral("legacy_link")}});
        return;
    case AnalyticsUnavailableContext::AnalyticsUnavailable:
        tessa::Analytics::track(QStringLiteral("link_analytics_tsslne_tutorial"),
                                {{QStringLiteral("context"), QStringLiteral("analytics_unavailable")}});
        return;
    }
}

QVariant LinkDetailViewModel::linkValue() const {
    const auto link = link_.content();
    return link ? QVariant::fromValue(*link) : QVariant();
}

QString LinkDetailViewModel::createdDateText() const {
    const auto link = link_.content();
    // A link without a valid date still gets the sentence, with an empty day in it.
    return link ? localizedFormat(QStringLiteral("link-details.created-date"),
                                  {link->date().isValid() ? dayTitle(link->date()) : QString()})
                : QString();
}

QString LinkDetailViewModel::title() const {
    const auto link = link_.content();
    return link ? link->title().value_or(QString()) : QString();
}

QString LinkDetailViewModel::destinationText() const {
    const auto link = link_.content();
    return link ? formatDestinationURL(link->destinationURL()) : QString();
}

QString LinkDetailViewModel::shortURLText() const {
    const auto link = link_.content();
    return link ? formatShortURL(link->shortURL()) : QString();
}

QVariant LinkDetailViewModel::clickCountValue() const {
    // An invalid variant stands for an unknown count, which keeps it apart from a known count of
    // 0.
    return clickCount_ ? QVariant::fromValue(*clickCount_) : QVariant();
}

QString LinkDetailViewModel::clickCountText() const {
    // A known count is written with the default locale's digit grouping, so 1234 reads "1,234" in
    // US English; 0 is a count like any other, and only an unknown one shows the placeholder.
    return clickCount_ ? localizedFormat(QStringLiteral("click-count"), {QLocale().toString(*clickCount_)})
                       : localized(QStringLiteral("click-count-placeholder"));
}

QString LinkDetailViewModel::analyticsErrorDescription() const {
    const auto error = analytics_.error();
    return error ? error->errorDescription() : QString();
}

AnalyticsUnavailableContext::Kind LinkDetailViewModel::unavailableContextKind() const {
    // States that carry no suggestion read as plainly unavailable, so QML gets a valid kind in any
    // state.
    return unavailableContext(analytics_.suggestion().value_or(AnalyticsRecoverySuggestion::unavailable));
}

QVariant LinkDetailViewModel::timelineValue() const {
    const ShortLinkAnalytics *content = analytics_.content();
    return content ? QVariant::fromValue(content->timeline()) : QVariant();
}

// Builds the bar chart sections from the loaded analytics, and none in any other state. The order
// is fixed by the list in the loop, not by the order in which the service names its types.
QVariantList LinkDetailViewModel::sections() const {
    const ShortLinkAnalytics *content = analytics_.content();
    if (!content) return {};
    const QList<AnalyticsContentType> supported = supportedContentTypes();
    const QLocale locale;
    QVariantList out;
    for (const AnalyticsContentType type : {AnalyticsContentType::countries, AnalyticsContentType::devices,
                                            AnalyticsContentType::regions, AnalyticsContentType::referrers}) {
        // A type the service does not support is left out altogether, whereas a supported one
        // without rows keeps its section, with the placeholder text and images to show instead.
        if (!supported.contains(type)) continue;
        const auto section = barChartSection(type);
        if (!section) continue;
        const BarChartPlaceholder placeholder = section->placeholder();
        QVariantList images;
        for (const BarChartImage &image : placeholder.images) images.append(imageEntry(image));
        const QList<BarChartData> data = barChartRows(type, *content, locale);
        QVariantList rows;
        rows.reserve(data.size());
        for (const BarChartData &row : data) {
            // A row without an image still gets both image keys, empty, so that rows have the same
            // shape for QML.
            QVariantMap entry = row.accessoryImage ? imageEntry(*row.accessoryImage)
                                                   : QVariantMap{{QStringLiteral("flag"), QString()},
                                                                 {QStringLiteral("icon"), QString()}};
            entry.insert(QStringLiteral("id"), row.id);
            entry.insert(QStringLiteral("name"), row.name);
            entry.insert(QStringLiteral("clickCount"), row.clickCount);
            // The number goes along both raw, for the bar's length against maxValue, and as text
            // in the locale's format.
            entry.insert(QStringLiteral("countText"), locale.toString(row.clickCount));
            rows.append(entry);
        }
        out.append(QVariantMap{{QStringLiteral("type"), rawValue(type)},
                               {QStringLiteral("title"), section->title()},
                               {QStringLiteral("colorName"), section->colorName},
                               {QStringLiteral("placeholderText"), placeholder.text},
                               {QStringLiteral("placeholderImages"), images},
                               {QStringLiteral("rows"), rows},
                               {QStringLiteral("maxValue"), barMaxValue(data)}});
    }
    return out;
}

// The "id" is the raw value that selectTimeframe() turns back into a timeframe, so an entry's id
// can be passed to it unchanged.
QVariantList LinkDetailViewModel::timeframeOptionEntries() const {
    QVariantList out;
    for (const TimeframeSelection option : timeframeOptions_)
        out.append(
            QVariantMap{{QStringLiteral("id"), option.rawValue()}, {QStringLiteral("name"), option.displayName()}});
    return out;
}

}  // namespace tessa::ui

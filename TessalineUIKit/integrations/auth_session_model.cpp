#include "TessalineUIKit/integrations/auth_session_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/o11y.h"


namespace tessa::ui {

namespace {

const QString category = QStringLiteral("integration-web-session");

// The value of the one item named `name`; none when it is missing or
// repeated (an address with two states answers no attempt).
std::optional<QString> itemValue(const QString &items, const QString &name) {
    std::optional<QString> found;
    for (const QString &item : items.split(QLatin1Char('&'))) {
        const qsizetype mark = item.indexOf(QLatin1Char('='));
        const QString itemName = QUrl::fromPercentEncoding((mark < 0 ? item : item.left(mark)).toUtf8());
        if (itemName != name) continue;
        if (found || mark < 0) return std::nullopt;
        found = QUrl::fromPercentEncoding(item.mid(mark + 1).toUtf8());
    }
    return found;
}

}  // namespace

AuthSessionModel::AuthSessionModel(QString route, const QUrl &authorizationURL, Router &router, QObject *parent)
    : QObject(parent), route_(std::move(route)), router_(&router), expectedState_(queryState(authorizationURL)) {
    if (expectedState_ && expectedState_->isEmpty()) expectedState_.reset();
    QPointer<AuthSessionModel> self(this);
    handlerId_ = router.registerRoute(route_, QString::fromLatin1(scheme), 0, [self](const RoutingRequest &request) {
        return self && self->accept(request.urlString());
    });
}

AuthSessionModel::~AuthSessionModel() {
    if (router_ && handlerId_ >= 0) router_->unregisterHandler(handlerId_);
}

std::optional<QString> AuthSessionModel::queryState(const QUrl &url) {
    if (!url.hasQuery()) return std::nullopt;
    return itemValue(url.query(QUrl::FullyEncoded), QStringLiteral("state"));
}

std::optional<QString> AuthSessionModel::callbackState(const QString &callbackText) {
    QString rest = callbackText;
    QString fragment;
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    QString query;
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) query = rest.mid(mark + 1);
    std::optional<QString> fromQuery = itemValue(query, QStringLiteral("state"));
    std::optional<QString> fromFragment = itemValue(fragment, QStringLiteral("state"));
    // Two different states in one address answer no attempt.
    if (fromQuery && fromFragment && *fromQuery != *fromFragment) return std::nullopt;
    return fromQuery ? fromQuery : fromFragment;
}

bool AuthSessionModel::accept(const QString &urlText) {
    const std::optional<QString> state = callbackState(urlText);
    if (!expectedState_ || !state || *state != *expectedState_) {
        // The address may carry a code; only the route is logged.
        o11y::logEvent(category, QStringLiteral("Refused a callback that does not answer this sign-in"),
                       QVariantMap{{QStringLiteral("route"), route_}});
        return false;
    }
    expectedState_.reset();
    callbackURL_ = QUrl(urlText);
    emit callbackURLChanged();
    emit callbackReceived(callbackURL_);
    return true;
}

}  // namespace tessa::ui

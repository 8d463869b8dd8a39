#include "TessalineKit/services/rebrandly/rebrandly_oauth.h"

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/rebrandly/rebrandly_api.h"

#include <QUrlQuery>
#include <QUuid>

namespace tessa {

namespace {

const QString integrationCategory = QStringLiteral("rebrandly-integration");

QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

[[noreturn]] void failSignIn(const QString &message) {
    o11y::logEvent(integrationCategory, message);
    throw GenericError();
}

QByteArray queryComponent(const QString &value) { return QUrl::toPercentEncoding(value); }

}  // namespace

QUrl rebrandlyAuthorizationURL(const QString &clientID, const QString &state, const QString &nonce) {
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), rebrandlyRedirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code id_token token")},
        {QStringLiteral("scope"), QStringLiteral("rbapi openid offline_access")},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonce},
    };
    QByteArrayList query;
    for (const auto &item : items) query.append(queryComponent(item.first) + '=' + queryComponent(item.second));
    return QUrl::fromEncoded(rebrandlyBaseAddress(RebrandlyEndpoint::oauth).toEncoded() + "/authorize?" +
                             query.join('&'));
}

QHash<QString, QString> parseRebrandlyCallback(const QString &callbackText) {
    QHash<QString, QString> parameters;
    const QStringList sections = callbackText.split(QLatin1Char('#'));
    if (sections.size() != 2) return parameters;
    for (const QString &part : sections.at(1).split(QLatin1Char('&'))) {
        const QStringList pair = part.split(QLatin1Char('='));
        if (pair.size() != 2) continue;
        const auto decode = [](const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        parameters.insert(decode(pair.at(0)), decode(pair.at(1)));
    }
    return parameters;
}

QUrl RebrandlyAuthorization::begin() {
    state_ = newUuidText();
    return rebrandlyAuthorizationURL(rebrandlyClientCredentials().clientID, *state_, newUuidText());
}

void RebrandlyAuthorization::acceptState(const std::optional<QString> &state) {
    if (!takeState(state)) failSignIn(QStringLiteral("Unexpected state in callback URL"));
}

bool RebrandlyAuthorization::takeState(const std::optional<QString> &state) {
    if (!state_ || !state || *state != *state_) return false;
    state_.reset();
    return true;
}

QCoro::Task<RebrandlyTokenResponse> exchangeRebrandlyCode(platform::HttpClient &http, QString bearerToken,
                                                          QString code) {
    const RebrandlyClientCredentials credentials = rebrandlyClientCredentials();
    RebrandlyCall call{RebrandlyEndpoint::oauth, QStringLiteral("token"), "POST",
                       RebrandlyForm{
                           {QStringLiteral("client_id"), credentials.clientID},
                           {QStringLiteral("client_secret"), credentials.clientSecret},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                           {QStringLiteral("redirect_uri"), rebrandlyRedirectURI},
                       }};
    std::optional<QString> bearer = bearerToken;
    co_return co_await rebrandlyRequest<RebrandlyTokenResponse>(http, std::move(call), std::move(bearer));
}

QCoro::Task<RebrandlyConfiguration> completeRebrandlySignIn(RebrandlyAuthorization &authorization, QString callbackText,
                                                            platform::HttpClient &http, platform::Keychain &keychain,
                                                            std::function<QDateTime()> now) {
    if (!now) now = [] { return QDateTime::currentDateTimeUtc(); };
    const QHash<QString, QString> parameters = parseRebrandlyCallback(callbackText);
    // The answer to our own attempt spends it, whatever it says: a refusal
    // ("error=access_denied", in the query or the fragment) or a broken
    // answer included, so that trying again starts a new attempt. Any other
    // callback leaves the attempt open for the genuine one.
    std::optional<QString> state;
    if (parameters.contains(QStringLiteral("state"))) {
        state = parameters.value(QStringLiteral("state"));
    } else {
        const QUrlQuery query(QUrl(callbackText, QUrl::StrictMode));
        if (query.hasQueryItem(QStringLiteral("state")))
            state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }
    const bool answersAttempt = authorization.takeState(state);
    if (!parameters.contains(QStringLiteral("access_token")))
        failSignIn(QStringLiteral("Missing access token in callback URL"));
    if (!parameters.contains(QStringLiteral("code"))) failSignIn(QStringLiteral("Missing code in callback URL"));
    if (!answersAttempt) failSignIn(QStringLiteral("Unexpected state in callback URL"));

    QString callbackToken = parameters.value(QStringLiteral("access_token"));
    QString code = parameters.value(QStringLiteral("code"));
    const RebrandlyTokenResponse tokens =
        co_await exchangeRebrandlyCode(http, std::move(callbackToken), std::move(code));
    const QDateTime expiryDate = now().addSecs(tokens.expiresIn - 3);
    RebrandlyCall accountCall{RebrandlyEndpoint::api, QStringLiteral("account"), "GET", {}};
    std::optional<QString> bearer = tokens.accessToken;
    const auto account =
        co_await rebrandlyRequest<RebrandlyAccountResponse>(http, std::move(accountCall), std::move(bearer));
    QString accessToken = tokens.accessToken;
    QString refreshToken = tokens.refreshToken;
    QString username = account.username;
    co_await storeRebrandlyTokens(keychain, std::move(accessToken), std::move(refreshToken), expiryDate,
                                  std::move(username));
    RebrandlyConfiguration configuration{QStringLiteral("rebrandly-") + account.id, QStringLiteral("rebrandly"),
                                         account.username};
    co_return configuration;
}

}  // namespace tessa

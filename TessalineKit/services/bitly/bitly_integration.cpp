#include "TessalineKit/services/bitly/bitly_integration.h"

#include "TessalineKit/integrations/integration_http_request.h"
#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/bitly/bitly_request.h"
#include "TessalineKit/services/bitly/bitly_service.h"
#include "TessalineKit/services/service_address.h"
#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QMap>
#include <QUuid>

namespace tessa {

namespace {

const QString category = QString::fromLatin1(BitlyIntegration::logCategory);

[[noreturn]] void failWithEvent(const QString &message, std::optional<QVariantMap> data = std::nullopt) {
    if (data)
        o11y::logEvent(category, message, *data);
    else
        o11y::logEvent(category, message);
    throw GenericError();
}

// The value of the first query item named exactly `name`; an item without
// "=" has none.
std::optional<QString> queryValue(const QUrl &url, const QString &name) {
    if (!url.hasQuery()) return std::nullopt;
    for (const QString &item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype mark = item.indexOf(QLatin1Char('='));
        const QString itemName = QUrl::fromPercentEncoding((mark < 0 ? item : item.left(mark)).toUtf8());
        if (itemName != name) continue;
        if (mark < 0) return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(mark + 1).toUtf8());
    }
    return std::nullopt;
}

QString newState() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

BitlyClientCredentials bitlyClientCredentials() {
    // Built-in defaults: none registered yet.
    static const char *const builtInClientID = "";
    static const char *const builtInClientSecret = "";
    const auto setting = [](const char *variable, const char *fallback) {
        const QByteArray value = qgetenv(variable);
        return value.isEmpty() ? QString::fromUtf8(fallback) : QString::fromUtf8(value);
    };
    return {setting("TESSALINE_BITLY_CLIENT_ID", builtInClientID),
            setting("TESSALINE_BITLY_CLIENT_SECRET", builtInClientSecret)};
}

namespace {

// The OAuth host (override or default) followed by `path`.
QUrl bitlyOAuthAddress(const char *defaultHost, const QByteArray &path) {
    QByteArray base = serviceAddress("BITLY_OAUTH", defaultHost).toEncoded();
    while (base.endsWith('/')) base.chop(1);
    return QUrl::fromEncoded(base + path);
}

}  // namespace

QUrl bitlyAuthorizationAddress() { return bitlyOAuthAddress("https://bitly.com/", "/oauth/authorize"); }

QUrl bitlyTokenAddress() { return bitlyOAuthAddress("https://api-ssl.bitly.com/", "/oauth/access_token"); }

QString BitlyIntegrationConfiguration::displayName() const {
    return QString::fromLatin1(BitlyService::defaultDomainName);
}

BitlyIntegration::BitlyIntegration(platform::Keychain &keychain, platform::HttpClient *http)
    : keychain_(keychain), http_(http) {}

QString BitlyIntegration::name() const { return QString::fromLatin1(BitlyService::defaultDomainName); }

IntegrationConfigurationType BitlyIntegration::configurationType() const {
    if (!state_) state_ = newState();
    const QByteArray query = "client_id=" + QUrl::toPercentEncoding(bitlyClientCredentials().clientID) +
                             "&redirect_uri=" + QUrl::toPercentEncoding(bitlyRedirectURI) +
                             "&state=" + QUrl::toPercentEncoding(*state_);
    return IntegrationConfigurationType::webSession(
        {QUrl::fromEncoded(bitlyAuthorizationAddress().toEncoded() + '?' + query), bitlyCallbackRoute});
}

QCoro::Task<IntegrationConfigurationPtr> BitlyIntegration::createConfiguration(QUrl callbackURL) {
    // The answer to our own attempt spends it, a refusal ("error=access_denied")
    // included, so that trying again starts a new one. A callback that is no
    // answer to it may come from anyone; the attempt stays open for the
    // genuine one.
    const std::optional<QString> state = queryValue(callbackURL, QStringLiteral("state"));
    const bool answersAttempt = state_ && state && *state == *state_;
    if (answersAttempt) state_.reset();
    const std::optional<QString> code = queryValue(callbackURL, QStringLiteral("code"));
    if (!callbackURL.isValid() || !code)
        failWithEvent(QStringLiteral("No code in callback URL"),
                      QVariantMap{{QStringLiteral("url"), callbackURL.toString(QUrl::FullyEncoded)}});
    if (!answersAttempt) failWithEvent(QStringLiteral("Unexpected state in callback URL"));

    // Nothing of `this` is used after the first suspension.
    platform::Keychain &keychain = keychain_;
    platform::HttpClient *client = http_;
    platform::HttpClient &http = client ? *client : platform::NetworkHttpClient::shared();

    const BitlyClientCredentials credentials = bitlyClientCredentials();
    const QMap<QString, QString> form{
        {QStringLiteral("client_id"), credentials.clientID},
        {QStringLiteral("client_secret"), credentials.clientSecret},
        {QStringLiteral("code"), *code},
        {QStringLiteral("redirect_uri"), bitlyRedirectURI},
    };
    platform::HttpRequest request;
    request.method = "POST";
    request.url = bitlyTokenAddress();
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = IntegrationHTTPRequest::formURLEncodedBody(form);
    const platform::HttpResponse response = co_await http.send(std::move(request));

    std::optional<AccessTokenResonse> token;
    try {
        // A refusal never carries a usable token; its body is not logged, as
        // it may echo what was sent.
        if (response.status < 200 || response.status >= 300) throw BitlyHTTPStatusError(response.status);
        token = json::decode<AccessTokenResonse>(json::parse(response.body));
    } catch (const std::exception &) {
        o11y::logError(std::current_exception());
    }
    if (!token) throw GenericError();

    BitlyConfiguration configuration = co_await makeConfiguration(token->accessToken, token->login, keychain, client);
    co_return std::make_shared<BitlyIntegrationConfiguration>(std::move(configuration));
}

QCoro::Task<BitlyConfiguration> BitlyIntegration::makeConfiguration(QString accessToken, QString login,
                                                                    platform::Keychain &keychain,
                                                                    platform::HttpClient *http) {
    std::optional<UserInfoResponse> user;
    try {
        user = co_await bitlyRequest<std::optional<UserInfoResponse>>(QStringLiteral("user"), accessToken, "GET",
                                                                      std::nullopt, http);
    } catch (...) {
        // The login from the token reply names the account well enough.
    }

    std::exception_ptr failure;
    BitlyConfiguration configuration;
    try {
        // The group the account chose as its default, else the first group
        // of its first organisation.
        std::optional<GroupsResponse::Group> group;
        if (user && user->defaultGroupGuid && !user->defaultGroupGuid->isEmpty()) {
            const QString endpoint =
                QStringLiteral("groups/") + QString::fromUtf8(QUrl::toPercentEncoding(*user->defaultGroupGuid));
            group = co_await bitlyRequest<GroupsResponse::Group>(endpoint, accessToken, "GET", std::nullopt, http);
        } else {
            const auto organizations = co_await bitlyRequest<OrganizationResponse>(
                QStringLiteral("organizations"), accessToken, "GET", std::nullopt, http);
            if (organizations.organizations.isEmpty()) {
                o11y::logEvent(category, QStringLiteral("No organization found"));
                throw GenericError();
            }
            const QString organizationID = organizations.organizations.first().guid;
            const QString groupsEndpoint = QStringLiteral("groups?organization_guid=") +
                                           QString::fromUtf8(QUrl::toPercentEncoding(organizationID));
            const auto groups =
                co_await bitlyRequest<GroupsResponse>(groupsEndpoint, accessToken, "GET", std::nullopt, http);
            if (groups.groups.isEmpty()) {
                o11y::logEvent(category, QStringLiteral("No group found"));
                throw GenericError();
            }
            group = groups.groups.first();
            group->organizationGuid = organizationID;
        }
        if (!group->organizationGuid) {
            o11y::logEvent(category, QStringLiteral("No organization found"));
            throw GenericError();
        }
        // The display name is not unique between accounts; the login is, so
        // it keys the token.
        co_await keychain.set(QString::fromLatin1(BitlyService::keychainService), login, accessToken);
        const QString username = user && !user->name.isEmpty() ? user->name : login;
        configuration = BitlyConfiguration{QString::fromLatin1(BitlyConfiguration::idPrefix) + login,
                                           QStringLiteral("bitly"), username, *group->organizationGuid, group->guid};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        o11y::logError(failure);
        throw GenericError();
    }
    co_return configuration;
}

std::shared_ptr<ShortenerService> BitlyIntegration::makeService(const BitlyIntegrationConfiguration &configuration,
                                                                bool displayUsername) {
    return std::make_shared<BitlyService>(configuration.value(), displayUsername, keychain_, http_);
}

QCoro::Task<> BitlyIntegration::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const auto *bitly = dynamic_cast<const BitlyIntegrationConfiguration *>(&configuration);
    if (!bitly) co_return;
    platform::Keychain &keychain = keychain_;
    co_await keychain.remove(QString::fromLatin1(BitlyService::keychainService), bitly->value().login());
}

}  // namespace tessa

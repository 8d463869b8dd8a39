/*
 * Talks to the identity service over HTTP and keeps the client state, its sessions and a
 * short-lived session token in memory. Requests go through call, which adds the headers, keeps a
 * client token the service hands back, turns error answers into IdentityError and applies a client
 * found in the envelope. The read helpers turn JSON into plain values for it and for the sign-in
 * and sign-up methods. A provider sign-in suspends on a shared Redirect until
 * handleRedirectCallback or cancelRedirect finishes it. Since the client may be deleted during a
 * wait, coroutines that use members afterwards hold it by QPointer and check that first.
 */
#include "platform/identity/identity_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <coroutine>

namespace tessa::platform {

namespace {

Q_LOGGING_CATEGORY(identityLog, "tessa.identity")

const QString clientTokenKey = QStringLiteral("client-token");

// A missing key, a JSON null and a value of another type all give nullopt; an empty string is
// still a value.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// JSON numbers arrive as doubles, and the value counts milliseconds since the epoch: 1500 is 1.5 s
// after it. jwtExpiry below counts in seconds instead.
std::optional<QDateTime> optionalMillis(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
}

// A verification that is null or absent gives nullopt, while an object without a status or
// strategy gives one with empty strings.
std::optional<IdentityVerification> readVerification(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    IdentityVerification verification;
    verification.status = object.value(QStringLiteral("status")).toString();
    verification.strategy = object.value(QStringLiteral("strategy")).toString();
    if (auto url = optionalString(object, QStringLiteral("external_verification_redirect_url")))
        verification.externalVerificationRedirectUrl = QUrl(*url);
    return verification;
}

IdentityUser readUser(const QJsonObject &object) {
    IdentityUser user;
    user.id = object.value(QStringLiteral("id")).toString();
    // The user names its primary address by id, so the address text has to be looked up in the
    // list. Without that id, or with no entry matching it, primaryEmailAddress is left as it was
    // constructed.
    const auto primaryId = optionalString(object, QStringLiteral("primary_email_address_id"));
    if (primaryId) {
        for (const QJsonValue &entry : object.value(QStringLiteral("email_addresses")).toArray()) {
            const QJsonObject address = entry.toObject();
            if (address.value(QStringLiteral("id")).toString() == *primaryId) {
                user.primaryEmailAddress = address.value(QStringLiteral("email_address")).toString();
                break;
            }
        }
    }
    // Without a numeric created_at this is a null QDateTime, so test it with isValid() before
    // using it.
    user.createdAt = optionalMillis(object, QStringLiteral("created_at")).value_or(QDateTime());
    user.firstName = optionalString(object, QStringLiteral("first_name"));
    user.lastName = optionalString(object, QStringLiteral("last_name"));
    return user;
}

// Anything but an object gives an empty state with no sessions. applyClient(QJsonValue()) relies
// on this to say that nobody is signed in.
IdentityClientState readClient(const QJsonValue &value) {
    IdentityClientState state;
    if (!value.isObject()) return state;
    const QJsonObject object = value.toObject();
    state.id = object.value(QStringLiteral("id")).toString();
    for (const QJsonValue &entry : object.value(QStringLiteral("sessions")).toArray()) {
        const QJsonObject session = entry.toObject();
        IdentitySession s;
        s.id = session.value(QStringLiteral("id")).toString();
        s.status = session.value(QStringLiteral("status")).toString();
        // Stays empty when the service sends no number, which isSignedIn takes as a session
        // without an end.
        s.expireAt = optionalMillis(session, QStringLiteral("expire_at"));
        if (session.value(QStringLiteral("user")).isObject())
            s.user = readUser(session.value(QStringLiteral("user")).toObject());
        state.sessions.append(s);
    }
    state.lastActiveSessionId = optionalString(object, QStringLiteral("last_active_session_id"));
    return state;
}

// Unlike readClient, this throws when the value is no object: callers go on to use the sign-in,
// and an empty one would hide the failure. Status 0 marks an error that does not come from an HTTP
// status.
IdentitySignIn readSignIn(const QJsonValue &value) {
    if (!value.isObject())
        throw IdentityError(0, QStringLiteral("invalid_response"),
                            QStringLiteral("The identity service sent no sign-in."));
    const QJsonObject object = value.toObject();
    IdentitySignIn signIn;
    signIn.id = object.value(QStringLiteral("id")).toString();
    signIn.status = object.value(QStringLiteral("status")).toString();
    signIn.firstFactorVerification = readVerification(object.value(QStringLiteral("first_factor_verification")));
    return signIn;
}

IdentitySignUp readSignUp(const QJsonValue &value) {
    if (!value.isObject())
        throw IdentityError(0, QStringLiteral("invalid_response"),
                            QStringLiteral("The identity service sent no sign-up."));
    const QJsonObject object = value.toObject();
    IdentitySignUp signUp;
    signUp.id = object.value(QStringLiteral("id")).toString();
    signUp.status = object.value(QStringLiteral("status")).toString();
    // In name order: QJsonObject does not keep the order of the text.
    const QJsonObject verifications = object.value(QStringLiteral("verifications")).toObject();
    // A verification that is not an object keeps its name in the list, with nullopt beside it.
    for (auto it = verifications.begin(); it != verifications.end(); ++it)
        signUp.verifications.append({it.key(), readVerification(it.value())});
    return signUp;
}

QByteArray formBody(const QList<QPair<QString, QString>> &pairs) {
    QByteArrayList parts;
    for (const auto &[key, value] : pairs)
        parts.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return parts.join('&');
}

// The value ties a browser callback to the sign-in that started it, so it comes from the system's
// random source.
QString randomState() {
    QByteArray bytes(24, Qt::Uninitialized);
    // fillRange counts 32-bit words, not bytes: 24 / 4 = 6 words fill the buffer. Keep the size a
    // multiple of 4, or the last bytes stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    // 24 bytes make 32 base64 characters. The URL alphabet without padding lets the state stand in
    // a query string with no further encoding.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

// A session whose expiry equals `now` has already ended; one without an expiry is judged by its
// status alone.
bool IdentitySession::isSignedIn(const QDateTime &now) const {
    return status == QLatin1String("active") && (!expireAt || *expireAt > now);
}

// Also nullopt when the last active id names a session that is not in the list.
std::optional<IdentitySession> IdentityClientState::lastActiveSession() const {
    if (!lastActiveSessionId) return std::nullopt;
    for (const auto &session : sessions)
        if (session.id == *lastActiveSessionId) return session;
    return std::nullopt;
}

// Reads the expiry from the middle of the three dot-separated parts. A nullopt result does not
// make the token unusable: getToken still returns it but fetches a new one next time.
std::optional<QDateTime> jwtExpiry(const QString &jwt) {
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded) return std::nullopt;
    // Text that is no JSON object gives an empty object here, so exp is then undefined and the
    // check below covers that case too.
    const QJsonDocument payload = QJsonDocument::fromJson(*decoded);
    const QJsonValue exp = payload.object().value(QStringLiteral("exp"));
    if (!exp.isDouble()) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(exp.toDouble()), Qt::UTC);
}

// One provider sign-in waiting for the browser to come back.
struct IdentityClient::Redirect {
    // Sent out in the callback address and compared when the browser comes back.
    QString state;
    // Set once, by finish(), whether the sign-in was answered or cancelled; `error` tells the two
    // apart.
    bool done = false;
    std::optional<QString> nonce;
    std::exception_ptr error;
    // Room for one suspended coroutine; empty before it waits and after it was resumed.
    std::coroutine_handle<> waiter;

    // `done` is set first, so a coroutine that gets to its wait later does not suspend. The handle
    // is taken out before resuming, so it is resumed at most once. The coroutine runs on inside
    // this call, so callers hold their own shared_ptr to the Redirect and must have set nonce or
    // error beforehand.
    void finish() {
        done = true;
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }

    // Holds its own reference, so the Redirect outlives the wait even after the client has let go
    // of it.
    struct Awaiter {
        std::shared_ptr<Redirect> redirect;
        bool await_ready() const noexcept { return redirect->done; }
        void await_suspend(std::coroutine_handle<> handle) { redirect->waiter = handle; }
        void await_resume() const {}
    };
};

// The environment variable can point the client at another server; unset and empty are treated
// alike.
QUrl IdentityClient::defaultBaseUrl() {
    const QUrl fallback(QStringLiteral("https://clerk.tessaline.example"));
    const QByteArray fromEnvironment = qgetenv("TESSALINE_IDENTITY_URL");
    if (fromEnvironment.isEmpty()) return fallback;
    const QUrl configured = QUrl::fromEncoded(fromEnvironment, QUrl::StrictMode);
    // An address without a scheme is refused here too: localhost:8080 parses with "localhost" as
    // its scheme and no host, so the fallback is used.
    if (!configured.isValid() || configured.host().isEmpty() ||
        (configured.scheme() != QLatin1String("https") && configured.scheme() != QLatin1String("http"))) {
        qCWarning(identityLog) << "TESSALINE_IDENTITY_URL is not an http(s) address; using" << fallback;
        return fallback;
    }
    return configured;
}

IdentityClient::IdentityClient(Configuration configuration, HttpClient *http, Keychain *keychain,
                               std::shared_ptr<UrlOpener> opener, QObject *parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      http_(http),
      keychain_(keychain),
      opener_(std::move(opener)) {
    // Lets stateChanged carry its argument over queued connections.
    qRegisterMetaType<IdentityClientState>();
}

IdentityClient::~IdentityClient() {
    // A waiting provider sign-in must not resume into a destroyed client.
    if (redirect_) redirect_->waiter = {};
}

// Takes its arguments by value, since references could dangle while the coroutine is suspended.
// After each wait `self` must be checked before any member is used.
QCoro::Task<IdentityClient::Answer> IdentityClient::call(QPointer<IdentityClient> self, QByteArray method, QString path,
                                                         QList<QPair<QString, QString>> form,
                                                         QList<QPair<QString, QString>> query) {
    HttpRequest request;
    request.method = method;
    QByteArray target =
        self->configuration_.baseUrl.toEncoded(QUrl::StripTrailingSlash) + "/v1" + path.toUtf8() + "?_is_native=1";
    // The target already has a query, so each further parameter starts with '&'.
    for (const auto &[key, value] : query)
        target += '&' + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    request.url = QUrl::fromEncoded(target);
    request.setHeader("Accept", "application/json");
    // The token is sent as it is, with no scheme word before it, and comes back the same way
    // below.
    if (!self->clientToken_.isEmpty()) request.setHeader("Authorization", self->clientToken_.toUtf8());
    if (!self->configuration_.publishableKey.isEmpty())
        request.setHeader("X-Publishable-Key", self->configuration_.publishableKey.toUtf8());
    // `form` is ignored for GET and DELETE. For other methods an empty form still sends the
    // content type, with an empty body, as getToken does.
    if (method != "GET" && method != "DELETE") {
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = formBody(form);
    }

    // Once the request is sent, nothing of the client is touched until `self` has been checked
    // again.
    HttpClient *http = self->http_;
    const HttpResponse response = co_await http->send(request);
    if (!self)
        throw IdentityError(0, QStringLiteral("redirect_cancelled"), QStringLiteral("The identity client is gone."));

    // The service can replace the client token in an answer. This runs before the status is looked
    // at, so a token that comes with an error answer is kept too; an unchanged one is not written
    // again.
    if (const auto token = response.header("Authorization");
        token && !token->isEmpty() && QString::fromUtf8(*token) != self->clientToken_) {
        co_await self->storeClientToken(QString::fromUtf8(*token));
        if (!self)
            throw IdentityError(0, QStringLiteral("redirect_cancelled"),
                                QStringLiteral("The identity client is gone."));
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    // The status is judged before the parse error, so a failure with a body that is no JSON still
    // reports its status: a 502 with an HTML page gives the code http_502. Asking an empty array
    // for its first entry yields an undefined value, which ends up as empty strings here.
    if (!response.isSuccess()) {
        const QJsonObject first = document.object().value(QStringLiteral("errors")).toArray().first().toObject();
        QString message = first.value(QStringLiteral("long_message")).toString();
        if (message.isEmpty()) message = first.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("The identity service answered with status %1.").arg(response.status);
        QString code = first.value(QStringLiteral("code")).toString();
        if (code.isEmpty()) code = QStringLiteral("http_%1").arg(response.status);
        throw IdentityError(response.status, code, message);
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw IdentityError(response.status, QStringLiteral("invalid_response"),
                            QStringLiteral("The identity service sent an answer that is not JSON."));

    const QJsonObject envelope = document.object();
    // A missing client leaves the state alone, whereas a client that is null replaces it with an
    // empty state.
    if (envelope.contains(QStringLiteral("client"))) self->applyClient(envelope.value(QStringLiteral("client")));
    // The whole envelope goes along as well, because getToken finds its jwt beside "response", not
    // inside it.
    co_return Answer{envelope.value(QStringLiteral("response")), envelope, response.status};
}

// Replaces the whole state, and emits last so that slots find the new state and no token of
// another session.
void IdentityClient::applyClient(const QJsonValue &client) {
    state_ = readClient(client);
    if (cachedToken_ && (!currentSession() || currentSession()->id != cachedToken_->first)) cachedToken_.reset();
    Q_EMIT stateChanged(state_);
}

// The member is set before the keychain is waited for, so requests made in the meantime already
// use the new token.
QCoro::Task<> IdentityClient::storeClientToken(QString token) {
    clientToken_ = token;
    try {
        co_await keychain_->set(configuration_.keychainService, clientTokenKey, token);
    } catch (const std::exception &error) {
        // The session still works for this run; it just will not survive a restart.
        qCWarning(identityLog) << "Could not keep the identity session in the keychain:" << error.what();
    }
}

// Restores the session of an earlier run. Without a stored token it finishes with an empty state
// and sends no request; stateChanged is emitted in that case too. If the keychain or the request
// throws, loaded_ is not set.
QCoro::Task<> IdentityClient::load() {
    QPointer<IdentityClient> self(this);
    const auto stored = co_await keychain_->get(configuration_.keychainService, clientTokenKey);
    if (!self) co_return;
    clientToken_ = stored.value_or(QString());
    if (clientToken_.isEmpty()) {
        loaded_ = true;
        applyClient(QJsonValue());
        co_return;
    }
    const Answer answer = co_await call(self, QByteArray("GET"), QStringLiteral("/client"), {});
    if (!self) co_return;
    // Set before applyClient, so it already holds while slots of stateChanged run. For /client the
    // client is the "response" itself, hence the explicit call.
    loaded_ = true;
    applyClient(answer.response);
}

// First step of a sign-in by code: the id in the result is what prepareFirstFactor and
// attemptFirstFactor take.
QCoro::Task<IdentitySignIn> IdentityClient::createSignIn(QString identifier) {
    const QList<QPair<QString, QString>> form{{QStringLiteral("identifier"), identifier}};
    const Answer answer = co_await call(this, QByteArray("POST"), QStringLiteral("/client/sign_ins"), form);
    co_return readSignIn(answer.response);
}

QCoro::Task<IdentitySignIn> IdentityClient::prepareFirstFactor(QString signInId, QString strategy) {
    const QList<QPair<QString, QString>> form{{QStringLiteral("strategy"), strategy}};
    const Answer answer = co_await call(this, QByteArray("POST"),
                                        QStringLiteral("/client/sign_ins/%1/prepare_first_factor").arg(signInId), form);
    co_return readSignIn(answer.response);
}

// If the envelope carries a client, call has applied it before this returns, so the caller already
// sees the new sessions. An answer outside 200 to 299 arrives as an IdentityError.
QCoro::Task<IdentitySignIn> IdentityClient::attemptFirstFactor(QString signInId, QString strategy, QString code) {
    const QList<QPair<QString, QString>> form{{QStringLiteral("strategy"), strategy}, {QStringLiteral("code"), code}};
    const Answer answer = co_await call(this, QByteArray("POST"),
                                        QStringLiteral("/client/sign_ins/%1/attempt_first_factor").arg(signInId), form);
    co_return readSignIn(answer.response);
}

QCoro::Task<IdentitySignUp> IdentityClient::createSignUp(QString emailAddress, QString firstName, QString lastName) {
    QList<QPair<QString, QString>> form{{QStringLiteral("email_address"), emailAddress},
                                        {QStringLiteral("first_name"), firstName},
                                        {QStringLiteral("last_name"), lastName}};
    // The metadata travels as one form field holding compact JSON text, and is left out when there
    // is none.
    if (!signUpMetadata_.isEmpty())
        form.append({QStringLiteral("unsafe_metadata"),
                     QString::fromUtf8(QJsonDocument(signUpMetadata_).toJson(QJsonDocument::Compact))});
    const Answer answer = co_await call(this, QByteArray("POST"), QStringLiteral("/client/sign_ups"), form);
    co_return readSignUp(answer.response);
}

QCoro::Task<IdentitySignUp> IdentityClient::prepareVerification(QString signUpId, QString strategy) {
    const QList<QPair<QString, QString>> form{{QStringLiteral("strategy"), strategy}};
    const Answer answer = co_await call(this, QByteArray("POST"),
                                        QStringLiteral("/client/sign_ups/%1/prepare_verification").arg(signUpId), form);
    co_return readSignUp(answer.response);
}

QCoro::Task<IdentitySignUp> IdentityClient::attemptVerification(QString signUpId, QString strategy, QString code) {
    const QList<QPair<QString, QString>> form{{QStringLiteral("strategy"), strategy}, {QStringLiteral("code"), code}};
    const Answer answer = co_await call(this, QByteArray("POST"),
                                        QStringLiteral("/client/sign_ups/%1/attempt_verification").arg(signUpId), form);
    co_return readSignUp(answer.response);
}

// Asks for the provider's page, opens it in the browser, waits for handleRedirectCallback and then
// reloads the client with the nonce from the callback. One such sign-in can wait at a time.
QCoro::Task<IdentitySignIn> IdentityClient::signInWithRedirect(QString strategy) {
    QPointer<IdentityClient> self(this);
    // An earlier sign-in is ended first. If it is already waiting, its coroutine resumes inside
    // this call and throws redirect_cancelled.
    cancelRedirect();
    auto redirect = std::make_shared<Redirect>();
    redirect->state = randomState();
    redirect_ = redirect;

    // "?state=" is appended as it stands, so redirectUrl must have no query of its own.
    const QString callback = configuration_.redirectUrl + QStringLiteral("?state=") + redirect->state;
    const QList<QPair<QString, QString>> form{{QStringLiteral("strategy"), strategy},
                                              {QStringLiteral("redirect_url"), callback}};
    const Answer answer = co_await call(self, QByteArray("POST"), QStringLiteral("/client/sign_ins"), form);
    const IdentitySignIn signIn = readSignIn(answer.response);
    if (!signIn.firstFactorVerification || !signIn.firstFactorVerification->externalVerificationRedirectUrl) {
        // A newer sign-in may have taken the slot during the request, and must not be cleared by
        // this one.
        if (self && self->redirect_ == redirect) self->redirect_.reset();
        throw IdentityError(answer.status, QStringLiteral("invalid_response"),
                            QStringLiteral("The identity service sent no provider page."));
    }
    if (redirect->done) std::rethrow_exception(redirect->error);  // replaced meanwhile
    if (!self)
        throw IdentityError(0, QStringLiteral("redirect_cancelled"), QStringLiteral("The identity client is gone."));

    // Captures nothing, so it can be called after the client is gone. A page that did not open is
    // logged and does not end the sign-in, which keeps waiting for a callback or a cancel.
    const auto warnUnopened = [](bool opened) {
        if (!opened) qCWarning(identityLog) << "Could not open the sign-in page in the browser";
    };
    if (opener_)
        opener_->open(*signIn.firstFactorVerification->externalVerificationRedirectUrl, warnUnopened);
    else
        warnUnopened(false);

    // Named: g++ 12 destroys a braced temporary inside co_await twice.
    Redirect::Awaiter waitForCallback{redirect};
    co_await waitForCallback;
    // Set when cancelRedirect, not a callback, ended the wait.
    if (redirect->error) std::rethrow_exception(redirect->error);
    if (!self)
        throw IdentityError(0, QStringLiteral("redirect_cancelled"), QStringLiteral("The identity client is gone."));

    const QList<QPair<QString, QString>> nonceQuery{
        {QStringLiteral("rotating_token_nonce"), redirect->nonce.value_or(QString())}};
    const Answer reloaded = co_await call(self, QByteArray("GET"), QStringLiteral("/client"), {}, nonceQuery);
    // The result of the browser's part arrives through this reload. The sign-in returned below was
    // read before the page opened, so its status dates from then.
    if (self) self->applyClient(reloaded.response);
    co_return signIn;
}

// Returns true when the address completed the waiting sign-in. A callback with a missing or
// different state is ignored and the wait goes on, so a stray one cannot end it.
bool IdentityClient::handleRedirectCallback(const QUrl &url) {
    if (!redirect_ || redirect_->done) return false;
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (state.isEmpty() || state != redirect_->state) {
        qCWarning(identityLog) << "Ignored a sign-in callback whose state does not match";
        return false;
    }
    // The slot is emptied before finish(), because the resumed coroutine runs inside that call and
    // may lead to a new sign-in that fills it again.
    auto redirect = std::exchange(redirect_, {});
    redirect->nonce = query.queryItemValue(QStringLiteral("rotating_token_nonce"), QUrl::FullyDecoded);
    redirect->finish();
    return true;
}

// Already true while the provider's page is being requested, before the browser opens.
bool IdentityClient::isAwaitingRedirect() const { return redirect_ && !redirect_->done; }

void IdentityClient::cancelRedirect() {
    if (auto redirect = std::exchange(redirect_, {}); redirect && !redirect->done) {
        // The error has to be in place before finish(), as the waiting coroutine looks at it as
        // soon as it resumes.
        redirect->error = std::make_exception_ptr(IdentityError(
            0, QStringLiteral("redirect_cancelled"), QStringLiteral("The sign-in in the browser was cancelled.")));
        redirect->finish();
    }
}

// The cached token goes before the request, so getToken cannot hand it out while the sign-out is
// under way or if it fails.
QCoro::Task<> IdentityClient::signOut() {
    cancelRedirect();
    cachedToken_.reset();
    const Answer answer = co_await call(this, QByteArray("DELETE"), QStringLiteral("/client/sessions"), {});
    Q_UNUSED(answer);
}

// Gives a token for the current session that lasts longer than the buffer, from the cache if
// possible. Returns nullopt without a session or when the answer has no jwt.
QCoro::Task<std::optional<SessionToken>> IdentityClient::getToken(std::chrono::seconds expirationBuffer) {
    QPointer<IdentityClient> self(this);
    const auto session = currentSession();
    if (!session) co_return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With a buffer of 30 s, a token ending at 12:01:00 is reused at 12:00:29 and replaced from
    // 12:00:30 on. One without a readable expiry is not reused.
    if (cachedToken_ && cachedToken_->first == session->id && cachedToken_->second.expiresAt &&
        *cachedToken_->second.expiresAt > now.addSecs(expirationBuffer.count()))
        co_return SessionToken(cachedToken_->second);

    const Answer answer =
        co_await call(self, QByteArray("POST"), QStringLiteral("/client/sessions/%1/tokens").arg(session->id), {});
    const QString jwt = answer.envelope.value(QStringLiteral("jwt")).toString();
    if (jwt.isEmpty()) co_return std::nullopt;
    SessionToken token{jwt, jwtExpiry(jwt)};
    // Stored under the session it was requested for, which may no longer be the current one; the
    // id comparison above then keeps it from being used.
    if (self) self->cachedToken_ = qMakePair(session->id, token);
    co_return token;
}

}  // namespace tessa::platform

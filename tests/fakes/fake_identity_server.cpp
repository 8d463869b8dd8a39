#include "fakes/fake_identity_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tessa::test {

namespace {

const qint64 sessionLifetimeMs = 7LL * 24 * 3600 * 1000;

ScriptedResponse json(int status, const QJsonObject &body) {
    return ScriptedResponse(status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
}

ScriptedResponse error(int status, const QString &code, const QString &message) {
    return json(status, QJsonObject{{"errors", QJsonArray{QJsonObject{
                                                   {"code", code}, {"message", message}, {"long_message", message}}}}});
}

QUrlQuery formOf(const RecordedRequest &request) { return QUrlQuery(QString::fromStdString(request.body)); }

QString field(const QUrlQuery &form, const QString &name) { return form.queryItemValue(name, QUrl::FullyDecoded); }

QString queryOf(const RecordedRequest &request) {
    const auto at = request.target.find('?');
    return at == std::string::npos ? QString() : QString::fromStdString(request.target.substr(at + 1));
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

FakeIdentityServer::FakeIdentityServer() {
    on("*", "/v1/.*", [this](const RecordedRequest &request) { return handle(request); });
}

FakeIdentityServer::~FakeIdentityServer() { stop(); }

QString FakeIdentityServer::nextId(const QString &prefix) { return prefix + QString::number(++counter_); }

QString FakeIdentityServer::addUser(const QString &email, const std::optional<QString> &firstName,
                                    const std::optional<QString> &lastName) {
    std::lock_guard lock(mutex_);
    User user{nextId("user_"), nextId("idn_"), email, firstName, lastName, nowMs()};
    users_[user.id] = user;
    return user.id;
}

std::optional<QString> FakeIdentityServer::codeFor(const QString &email) const {
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(email);
    if (it == codes_.end()) return std::nullopt;
    return it->second;
}

void FakeIdentityServer::setTokenLifetime(int seconds) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = seconds;
}

int FakeIdentityServer::tokensMinted() const {
    std::lock_guard lock(mutex_);
    return tokensMinted_;
}

void FakeIdentityServer::setSessionStatus(const QString &email, const QString &status) {
    std::lock_guard lock(mutex_);
    const User *user = findUserByEmail(email);
    for (auto &[id, session] : sessions_)
        if (user && session.userId == user->id) session.status = status;
}

void FakeIdentityServer::setSessionExpiry(const QString &email, qint64 msecsSinceEpoch) {
    std::lock_guard lock(mutex_);
    const User *user = findUserByEmail(email);
    for (auto &[id, session] : sessions_)
        if (user && session.userId == user->id) session.expireAt = msecsSinceEpoch;
}

void FakeIdentityServer::requireSecondFactor(const QString &email) {
    std::lock_guard lock(mutex_);
    if (User *user = findUserByEmail(email)) user->secondFactor = true;
}

QJsonObject FakeIdentityServer::lastSignUpMetadata() const {
    std::lock_guard lock(mutex_);
    return lastSignUpMetadata_;
}

FakeIdentityServer::User *FakeIdentityServer::findUserByEmail(const QString &email) {
    for (auto &[id, user] : users_)
        if (user.email.compare(email, Qt::CaseInsensitive) == 0) return &user;
    return nullptr;
}

QString FakeIdentityServer::clientTokenFor(const RecordedRequest &request, bool create, QString *issued) {
    const QString token = QString::fromStdString(request.header("authorization"));
    if (clients_.count(token)) return token;
    if (!create) return {};
    const QString fresh = nextId("client-token-");
    clients_[fresh] = Client{nextId("client_"), std::nullopt};
    *issued = fresh;
    return fresh;
}

QString FakeIdentityServer::createSessionLocked(const QString &clientToken, const QString &userId) {
    Session session{nextId("sess_"), userId, "active", clientToken, nowMs() + sessionLifetimeMs};
    sessions_[session.id] = session;
    clients_[clientToken].lastActiveSessionId = session.id;
    return session.id;
}

QJsonObject FakeIdentityServer::userJson(const User &user) const {
    QJsonObject object{
        {"id", user.id},
        {"primary_email_address_id", user.emailId},
        {"email_addresses", QJsonArray{QJsonObject{{"id", user.emailId}, {"email_address", user.email}}}},
        {"created_at", double(user.createdAt)}};
    object["first_name"] = user.firstName ? QJsonValue(*user.firstName) : QJsonValue();
    object["last_name"] = user.lastName ? QJsonValue(*user.lastName) : QJsonValue();
    return object;
}

QJsonObject FakeIdentityServer::clientJson(const QString &clientToken) const {
    const auto it = clients_.find(clientToken);
    if (it == clients_.end()) return {};
    QJsonArray sessions;
    for (const auto &[id, session] : sessions_) {
        if (session.clientToken != clientToken) continue;
        QJsonObject object{{"id", session.id}, {"status", session.status}, {"expire_at", double(session.expireAt)}};
        const auto user = users_.find(session.userId);
        if (user != users_.end()) object["user"] = userJson(user->second);
        sessions.append(object);
    }
    QJsonObject client{{"id", it->second.id}, {"sessions", sessions}};
    client["last_active_session_id"] = it->second.lastActiveSessionId ? QJsonValue(*it->second.lastActiveSessionId)
                                                                      : QJsonValue();
    return client;
}

QJsonObject FakeIdentityServer::signInJson(const SignIn &signIn) const {
    QJsonObject verification{{"status", signIn.verificationStatus}, {"strategy", signIn.verificationStrategy}};
    if (signIn.strategy.startsWith("oauth_") && signIn.status != "complete")
        verification["external_verification_redirect_url"] =
            baseUrl().toString() + "/oauth/authorize?sign_in=" + signIn.id;
    QJsonObject object{{"id", signIn.id}, {"status", signIn.status}};
    object["first_factor_verification"] = signIn.verificationStatus.isEmpty() ? QJsonValue() : QJsonValue(verification);
    return object;
}

QJsonObject FakeIdentityServer::signUpJson(const SignUp &signUp) const {
    return QJsonObject{{"id", signUp.id},
                       {"status", signUp.status},
                       {"verifications",
                        QJsonObject{{"email_address",
                                     QJsonObject{{"status", signUp.verificationStatus}, {"strategy", "email_code"}}}}}};
}

QString FakeIdentityServer::mintToken(const Session &session) {
    ++tokensMinted_;
    const QJsonObject header{{"alg", "none"}};
    const QJsonObject payload{{"sid", session.id},
                              {"sub", session.userId},
                              {"exp", double(nowMs() / 1000 + tokenLifetime_)},
                              {"n", tokensMinted_}};
    const auto encode = [](const QJsonObject &object) {
        return QJsonDocument(object)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(header) + '.' + encode(payload) + ".fake-signature");
}

QUrl FakeIdentityServer::completeProviderSignIn(const QUrl &providerPage, const QString &email) {
    std::lock_guard lock(mutex_);
    const QString id = QUrlQuery(providerPage).queryItemValue("sign_in");
    const auto it = signIns_.find(id);
    if (it == signIns_.end() || it->second.status == "complete") return {};
    SignIn &signIn = it->second;
    User *user = findUserByEmail(email);
    if (!user) {
        User fresh{nextId("user_"), nextId("idn_"), email, std::nullopt, std::nullopt, nowMs()};
        users_[fresh.id] = fresh;
        user = &users_[fresh.id];
    }
    signIn.status = "complete";
    signIn.verificationStatus = "verified";
    signIn.userId = user->id;
    createSessionLocked(signIn.clientToken, user->id);
    const QString nonce = nextId("nonce-");
    nonces_[nonce] = signIn.clientToken;
    return QUrl(signIn.redirectUrl + "&rotating_token_nonce=" + nonce);
}

ScriptedResponse FakeIdentityServer::handle(const RecordedRequest &request) {
    std::lock_guard lock(mutex_);
    const QString path = QString::fromStdString(request.path);
    const QString method = QString::fromStdString(request.method);
    const QUrlQuery form = formOf(request);
    QString issued;
    const auto withClient = [&](int status, QJsonObject body, const QString &token) {
        body["client"] = clientJson(token);
        ScriptedResponse response = json(status, body);
        if (!issued.isEmpty()) response.headers.insert({"Authorization", issued.toStdString()});
        return response;
    };
    QRegularExpressionMatch match;

    if (method == "GET" && path == "/v1/client") {
        const QString nonce = QUrlQuery(queryOf(request)).queryItemValue("rotating_token_nonce");
        QString token = clientTokenFor(request, false, &issued);
        if (!nonce.isEmpty()) {
            const auto it = nonces_.find(nonce);
            if (it == nonces_.end() || it->second != token)
                return error(400, "rotating_token_invalid", "The sign-in link is not valid.");
            nonces_.erase(it);
        }
        if (token.isEmpty()) return json(200, QJsonObject{{"response", QJsonValue()}});
        return json(200, QJsonObject{{"response", clientJson(token)}});
    }

    if (method == "POST" && path == "/v1/client/sign_ins") {
        const QString token = clientTokenFor(request, true, &issued);
        SignIn signIn;
        signIn.id = nextId("sia_");
        signIn.clientToken = token;
        const QString strategy = field(form, "strategy");
        if (strategy.startsWith("oauth_")) {
            signIn.strategy = strategy;
            signIn.redirectUrl = field(form, "redirect_url");
            signIn.status = "needs_first_factor";
            signIn.verificationStatus = "unverified";
            signIn.verificationStrategy = strategy;
        } else {
            const User *user = findUserByEmail(field(form, "identifier"));
            if (!user) return error(422, "form_identifier_not_found", "Couldn't find your account.");
            signIn.identifier = user->email;
            signIn.userId = user->id;
            signIn.status = "needs_first_factor";
        }
        signIns_[signIn.id] = signIn;
        return withClient(200, QJsonObject{{"response", signInJson(signIn)}}, token);
    }

    static const QRegularExpression signInStep("^/v1/client/sign_ins/([^/]+)/(prepare|attempt)_first_factor$");
    if (method == "POST" && (match = signInStep.match(path)).hasMatch()) {
        const QString token = clientTokenFor(request, false, &issued);
        const auto it = signIns_.find(match.captured(1));
        if (it == signIns_.end() || it->second.clientToken != token)
            return error(404, "resource_not_found", "Sign-in not found.");
        SignIn &signIn = it->second;
        if (match.captured(2) == "prepare") {
            codes_[signIn.identifier] = QString::number(100000 + counter_ * 7919 % 900000);
            ++counter_;
            signIn.verificationStatus = "unverified";
            signIn.verificationStrategy = field(form, "strategy");
        } else {
            if (signIn.verificationStatus.isEmpty())
                return error(400, "verification_missing", "Prepare the verification first.");
            if (field(form, "code") != codes_[signIn.identifier])
                return error(422, "form_code_incorrect", "Incorrect code.");
            if (users_[signIn.userId].secondFactor) {
                signIn.status = "needs_second_factor";
                signIn.verificationStatus = "verified";
                return withClient(200, QJsonObject{{"response", signInJson(signIn)}}, token);
            }
            signIn.status = "complete";
            signIn.verificationStatus = "verified";
            codes_.erase(signIn.identifier);
            createSessionLocked(token, signIn.userId);
        }
        return withClient(200, QJsonObject{{"response", signInJson(signIn)}}, token);
    }

    if (method == "POST" && path == "/v1/client/sign_ups") {
        const QString token = clientTokenFor(request, true, &issued);
        const QString email = field(form, "email_address");
        if (findUserByEmail(email)) return error(422, "form_identifier_exists", "That email address is taken.");
        SignUp signUp;
        signUp.id = nextId("sua_");
        signUp.clientToken = token;
        signUp.email = email;
        signUp.firstName = field(form, "first_name");
        signUp.lastName = field(form, "last_name");
        signUp.status = "missing_requirements";
        lastSignUpMetadata_ = QJsonDocument::fromJson(field(form, "unsafe_metadata").toUtf8()).object();
        signUps_[signUp.id] = signUp;
        return withClient(200, QJsonObject{{"response", signUpJson(signUp)}}, token);
    }

    static const QRegularExpression signUpStep("^/v1/client/sign_ups/([^/]+)/(prepare|attempt)_verification$");
    if (method == "POST" && (match = signUpStep.match(path)).hasMatch()) {
        const QString token = clientTokenFor(request, false, &issued);
        const auto it = signUps_.find(match.captured(1));
        if (it == signUps_.end() || it->second.clientToken != token)
            return error(404, "resource_not_found", "Sign-up not found.");
        SignUp &signUp = it->second;
        if (match.captured(2) == "prepare") {
            codes_[signUp.email] = QString::number(100000 + counter_ * 7919 % 900000);
            ++counter_;
        } else {
            if (field(form, "code") != codes_[signUp.email])
                return error(422, "form_code_incorrect", "Incorrect code.");
            signUp.status = "complete";
            signUp.verificationStatus = "verified";
            codes_.erase(signUp.email);
            User user{nextId("user_"), nextId("idn_"), signUp.email, signUp.firstName, signUp.lastName, nowMs()};
            users_[user.id] = user;
            createSessionLocked(token, user.id);
        }
        return withClient(200, QJsonObject{{"response", signUpJson(signUp)}}, token);
    }

    static const QRegularExpression tokens("^/v1/client/sessions/([^/]+)/tokens$");
    if (method == "POST" && (match = tokens.match(path)).hasMatch()) {
        const QString token = clientTokenFor(request, false, &issued);
        const auto it = sessions_.find(match.captured(1));
        if (it == sessions_.end() || it->second.clientToken != token)
            return error(404, "resource_not_found", "Session not found.");
        if (it->second.status != "active" || it->second.expireAt <= nowMs())
            return error(401, "authentication_invalid", "The session is not active.");
        return json(200, QJsonObject{{"object", "token"}, {"jwt", mintToken(it->second)}});
    }

    if (method == "DELETE" && path == "/v1/client/sessions") {
        const QString token = clientTokenFor(request, false, &issued);
        if (token.isEmpty()) return error(401, "client_not_found", "No client.");
        for (auto &[id, session] : sessions_)
            if (session.clientToken == token) session.status = "ended";
        clients_[token].lastActiveSessionId.reset();
        return withClient(200, QJsonObject{{"response", clientJson(token)}}, token);
    }

    return error(404, "resource_not_found", "Not found.");
}

}  // namespace tessa::test

#include "TessalineUIKit/integrations/integration_configuration_view_model.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/integrations/auth_session_model.h"
#include "TessalineUIKit/integrations/key_value_pair_collection.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

#include <utility>

namespace tessa::ui {

namespace {

IntegrationConfigurationViewModel::Kind kindOf(const IntegrationConfigurationType &type) {
    using Kind = IntegrationConfigurationViewModel::Kind;
    switch (type.kind()) {
    case IntegrationConfigurationType::Kind::webSession: return Kind::WebSession;
    case IntegrationConfigurationType::Kind::credentials: return Kind::Credentials;
    case IntegrationConfigurationType::Kind::httpRequest: return Kind::HttpRequest;
    case IntegrationConfigurationType::Kind::none: break;
    }
    return Kind::None;
}

// What stands for a stored query value in the endpoint field; any run of
// its dot alone counts as one.
const QChar maskDot(0x2022);
const QString queryMask(8, maskDot);

bool isMask(const QString &value) {
    return !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c == maskDot; });
}

// The parts of an endpoint's text: before the query, its items, and the
// fragment (with its "#") after it.
struct EndpointText {
    QString head;
    std::optional<QStringList> items;  // none without a "?"
    QString tail;

    explicit EndpointText(const QString &text) {
        const qsizetype hash = text.indexOf(QLatin1Char('#'));
        const QString beforeFragment = hash < 0 ? text : text.left(hash);
        tail = hash < 0 ? QString() : text.mid(hash);
        const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
        if (question < 0) {
            head = beforeFragment;
            return;
        }
        head = beforeFragment.left(question);
        const QString query = beforeFragment.mid(question + 1);
        items = query.isEmpty() ? QStringList() : query.split(QLatin1Char('&'));
    }

    QString text() const {
        return items ? head + QLatin1Char('?') + items->join(QLatin1Char('&')) + tail : head + tail;
    }

    // Each item with a value, as (name, value) through `f`, which may
    // change the value.
    template <typename F> void forEachValue(F &&f) {
        if (!items) return;
        QHash<QString, int> seen;
        for (QString &item : *items) {
            const qsizetype mark = item.indexOf(QLatin1Char('='));
            if (mark < 0) continue;
            const QString name = item.left(mark);
            QString value = item.mid(mark + 1);
            f(name, seen[name]++, value);
            item = name + QLatin1Char('=') + value;
        }
    }
};

}  // namespace

IntegrationConfigurationViewModel::IntegrationConfigurationViewModel(
    DependencyContainer &dependencies, IntegrationPtr integration, IntegrationConfigurationPtr editingConfiguration,
    std::function<void()> cancel, std::function<void()> completion, Router *router, QObject *parent)
    : ErrorAlertModel(parent),
      dependencies_(dependencies),
      integration_(std::move(integration)),
      editingConfiguration_(std::move(editingConfiguration)),
      cancel_(std::move(cancel)),
      completion_(std::move(completion)),
      router_(router ? router : &Router::global()),
      type_(integration_->configurationType()),
      kind_(kindOf(type_)),
      signInPage_(new LinkOpener({}, dependencies, this)) {
    QMap<QString, QString> headers;
    QMap<QString, QString> body;
    if (auto *credentials = dynamic_cast<const CredentialsIntegrationConfiguration *>(editingConfiguration_.get())) {
        username_ = credentials->username().value_or(QString());
        password_ = credentials->password().value_or(QString());
    }
    if (auto *http = dynamic_cast<const HTTPRequestIntegrationConfiguration *>(editingConfiguration_.get())) {
        const IntegrationHTTPRequest request = http->httpRequest();
        // Its values masked: they are secrets, and after a restart only the
        // keychain has them.
        endpoint_ = maskedEndpoint(QString::fromUtf8(request.endpointURL.toEncoded()), std::nullopt);
        urlParameterKey_ = request.urlParameterKey;
        slugParameterKey_ = request.slugParameterKey;
        httpMethod_ = request.httpMethod;
        contentType_ = request.contentType;
        headers = request.headers;
        body = request.body;
    }
    headers_ = new KeyValuePairCollection(headers, this);
    body_ = new KeyValuePairCollection(body, this);
    connect(headers_, &KeyValuePairCollection::hasIncompleteRowChanged, this,
            &IntegrationConfigurationViewModel::refreshCanSubmit);
    connect(body_, &KeyValuePairCollection::hasIncompleteRowChanged, this,
            &IntegrationConfigurationViewModel::refreshCanSubmit);
    canSubmit_ = canSubmit();
    // The form shows the stored secrets masked; the user replaces them or
    // not.
    if (editingConfiguration_)
        spawn(showStoredSecrets(QPointer<IntegrationConfigurationViewModel>(this), integration_, editingConfiguration_),
              this, "reading an integration's stored secrets");
}

QCoro::Task<> IntegrationConfigurationViewModel::showStoredSecrets(QPointer<IntegrationConfigurationViewModel> self,
                                                                   IntegrationPtr integration,
                                                                   IntegrationConfigurationPtr configuration) {
    if (self->showsApiKey()) {
        const std::optional<QString> apiKey = co_await integration->storedApiKey(configuration);
        // What the user typed meanwhile wins.
        if (self && apiKey && self->apiKey_.isEmpty()) self->setApiKey(*apiKey);
    } else if (self->kind_ == Kind::HttpRequest) {
        const std::optional<IntegrationHTTPRequest> request = co_await integration->storedHTTPRequest(configuration);
        if (!self || !request) co_return;
        self->fillEmptyValues(*self->headers_, request->headers);
        self->fillEmptyValues(*self->body_, request->body);
        self->storedQuery_.clear();
        EndpointText(QString::fromUtf8(request->endpointURL.toEncoded()))
            .forEachValue([&](const QString &name, int nth, const QString &value) {
                self->storedQuery_.insert({name, nth}, value);
            });
        // What the user typed meanwhile wins.
        if (!self->endpointEdited_) {
            self->endpoint_ = maskedEndpoint(self->endpoint_, self->storedQuery_);
            emit self->httpRequestChanged();
            self->refreshCanSubmit();
        }
    }
}

void IntegrationConfigurationViewModel::fillEmptyValues(KeyValuePairCollection &collection,
                                                        const QMap<QString, QString> &values) {
    for (int row = 0; row < collection.pairs().size(); ++row) {
        const EditableKeyValuePair pair = collection.pairs().at(row);
        if (pair.value.isEmpty() && values.contains(pair.key)) collection.setValue(row, values.value(pair.key));
    }
}

IntegrationConfigurationViewModel::~IntegrationConfigurationViewModel() = default;

QString IntegrationConfigurationViewModel::title() const {
    return localizedFormat(isEditing() ? QStringLiteral("settings.integrations.configuration.credentials.title-edit")
                                       : QStringLiteral("settings.integrations.configuration.credentials.title"),
                           {integration_->name()});
}

bool IntegrationConfigurationViewModel::showsUsername() const {
    return kind_ == Kind::Credentials && type_.credentialFields().contains(IntegrationCredentials::username);
}

bool IntegrationConfigurationViewModel::showsPassword() const {
    return kind_ == Kind::Credentials && type_.credentialFields().contains(IntegrationCredentials::password);
}

bool IntegrationConfigurationViewModel::showsApiKey() const {
    return kind_ == Kind::Credentials && type_.credentialFields().contains(IntegrationCredentials::apiKey);
}

void IntegrationConfigurationViewModel::setUsername(const QString &text) {
    if (text == username_) return;
    username_ = text;
    emit credentialsChanged();
    refreshCanSubmit();
}

void IntegrationConfigurationViewModel::setPassword(const QString &text) {
    if (text == password_) return;
    password_ = text;
    emit credentialsChanged();
    refreshCanSubmit();
}

void IntegrationConfigurationViewModel::setApiKey(const QString &text) {
    if (text == apiKey_) return;
    apiKey_ = text;
    emit credentialsChanged();
    refreshCanSubmit();
}

IntegrationConfigurationViewModel::ReturnAction IntegrationConfigurationViewModel::returnAction(Field from) const {
    switch (from) {
    case Field::Username:
        if (showsPassword()) return ReturnAction::FocusPassword;
        if (showsApiKey()) return ReturnAction::FocusApiKey;
        return ReturnAction::Nothing;
    case Field::Password: return showsApiKey() ? ReturnAction::FocusApiKey : ReturnAction::Submit;
    case Field::ApiKey: return ReturnAction::Submit;
    }
    return ReturnAction::Nothing;
}

QString IntegrationConfigurationViewModel::maskedEndpoint(const QString &text,
                                                          const std::optional<StoredQuery> &stored) {
    EndpointText endpoint(text);
    endpoint.forEachValue([&](const QString &name, int nth, QString &value) {
        // A value stored empty shows as empty once that is known.
        if (!stored || !stored->value({name, nth}).isEmpty()) value = queryMask;
    });
    return endpoint.text();
}

QString IntegrationConfigurationViewModel::unmaskedEndpoint() const {
    EndpointText endpoint(endpoint_);
    // Left masked: the stored value of the item of that name (the first of
    // its name for the first, and so on), wherever it moved; empty when
    // not known, which the integration reads as "keep the stored value".
    endpoint.forEachValue([this](const QString &name, int nth, QString &value) {
        if (isMask(value)) value = storedQuery_.value({name, nth});
    });
    return endpoint.text();
}

void IntegrationConfigurationViewModel::setEndpoint(const QString &text) {
    if (text == endpoint_) return;
    endpoint_ = text;
    endpointEdited_ = true;
    emit httpRequestChanged();
    refreshCanSubmit();
}

void IntegrationConfigurationViewModel::setUrlParameterKey(const QString &text) {
    if (text == urlParameterKey_) return;
    urlParameterKey_ = text;
    emit httpRequestChanged();
    refreshCanSubmit();
}

void IntegrationConfigurationViewModel::setSlugParameterKey(const QString &text) {
    if (text == slugParameterKey_) return;
    slugParameterKey_ = text;
    emit httpRequestChanged();
}

void IntegrationConfigurationViewModel::setPost(bool post) {
    const auto method = post ? IntegrationHTTPRequest::HTTPMethod::POST : IntegrationHTTPRequest::HTTPMethod::GET;
    if (method == httpMethod_) return;
    // The content type stays as chosen; GET only hides it.
    httpMethod_ = method;
    emit httpRequestChanged();
}

void IntegrationConfigurationViewModel::setFormEncoded(bool form) {
    const auto type = form ? IntegrationHTTPRequest::ContentType::form : IntegrationHTTPRequest::ContentType::json;
    if (type == contentType_) return;
    contentType_ = type;
    emit httpRequestChanged();
}

std::optional<QUrl> IntegrationConfigurationViewModel::endpointURL(const QString &text) {
    if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

bool IntegrationConfigurationViewModel::endpointIsInvalid() const {
    return !endpoint_.isEmpty() && !endpointURL(unmaskedEndpoint());
}

std::optional<IntegrationHTTPRequest> IntegrationConfigurationViewModel::httpRequest() const {
    const std::optional<QUrl> url = endpointURL(unmaskedEndpoint());
    if (!url || urlParameterKey_.isEmpty()) return std::nullopt;
    if (headers_->hasIncompleteRow() || body_->hasIncompleteRow()) return std::nullopt;
    IntegrationHTTPRequest request;
    request.httpMethod = httpMethod_;
    request.contentType = contentType_;
    request.endpointURL = *url;
    request.headers = headers_->dictionary();
    request.body = body_->dictionary();
    request.urlParameterKey = urlParameterKey_;
    request.slugParameterKey = slugParameterKey_;
    return request;
}

bool IntegrationConfigurationViewModel::canSubmit() const {
    if (isLoading_) return false;
    switch (kind_) {
    case Kind::Credentials:
        return (!showsUsername() || !username_.isEmpty()) && (!showsPassword() || !password_.isEmpty()) &&
               (!showsApiKey() || !apiKey_.isEmpty());
    case Kind::HttpRequest: return httpRequest().has_value();
    case Kind::WebSession:
    case Kind::None: break;
    }
    return false;
}

void IntegrationConfigurationViewModel::refreshCanSubmit() {
    const bool can = canSubmit();
    if (can == canSubmit_) return;
    canSubmit_ = can;
    emit canSubmitChanged();
}

void IntegrationConfigurationViewModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
    refreshCanSubmit();
}

void IntegrationConfigurationViewModel::onAppear() {
    if (kind_ != Kind::WebSession || !type_.session()) return;
    if (!authSession_ && router_) {
        // One attempt per form: its state is the one the callback must carry.
        authorizationURL_ = type_.session()->url;
        authSession_ = new AuthSessionModel(type_.session()->callbackRoute, authorizationURL_, *router_, this);
        connect(authSession_, &AuthSessionModel::callbackReceived, this,
                [this](const QUrl &url) { spawn(handleCallback(url), this, "integration web sign-in"); });
        emit authSessionChanged();
    }
    signInPage_->setAddress(authorizationURL_);
    signInPage_->open();
}

void IntegrationConfigurationViewModel::retry() {
    if (!canRetry_ || isLoading_) return;
    setErrorTexts(std::nullopt);
    canRetry_ = false;
    emit canRetryChanged();
    // The integration hands out a new attempt once the last one is spent.
    type_ = integration_->configurationType();
    // The spent attempt's route goes with it; QML lets go of a deleted
    // object.
    delete std::exchange(authSession_, nullptr);
    onAppear();
    if (!authSession_) emit authSessionChanged();
}

void IntegrationConfigurationViewModel::submit() {
    if (!canSubmit()) return;
    if (kind_ == Kind::Credentials) {
        spawn(submit(username_, password_, apiKey_), this, "integration credentials");
    } else if (kind_ == Kind::HttpRequest) {
        if (std::optional<IntegrationHTTPRequest> request = httpRequest())
            spawn(submit(std::move(*request)), this, "integration HTTP request");
    }
}

void IntegrationConfigurationViewModel::cancel() {
    if (cancel_) cancel_();
}

QCoro::Task<> IntegrationConfigurationViewModel::handleCallback(QUrl callbackURL) {
    // Return and a click may both arrive: one run at a time.
    if (isLoading_) co_return;
    setLoading(true);
    QPointer<IntegrationConfigurationViewModel> self(this);
    QCoro::Task<IntegrationConfigurationPtr> call = integration_->createConfiguration(std::move(callbackURL));
    co_await finish(std::move(call));
    // A failure spent the attempt: without a new one the form would wait for
    // ever.
    if (self && errorTexts() && !canRetry_) {
        canRetry_ = true;
        emit canRetryChanged();
    }
}

QCoro::Task<> IntegrationConfigurationViewModel::submit(QString username, QString password, QString apiKey) {
    if (isLoading_) co_return;
    setLoading(true);
    QCoro::Task<IntegrationConfigurationPtr> call =
        editingConfiguration_
            ? integration_->updateConfiguration(editingConfiguration_, std::move(username), std::move(password),
                                                std::move(apiKey))
            : integration_->createConfiguration(std::move(username), std::move(password), std::move(apiKey));
    co_await finish(std::move(call));
}

QCoro::Task<> IntegrationConfigurationViewModel::submit(IntegrationHTTPRequest httpRequest) {
    if (isLoading_) co_return;
    setLoading(true);
    QCoro::Task<IntegrationConfigurationPtr> call =
        editingConfiguration_ ? integration_->updateConfiguration(editingConfiguration_->id(), std::move(httpRequest))
                              : integration_->createConfiguration(std::move(httpRequest));
    co_await finish(std::move(call));
}

// The rest of a run whose integration call is `call`; isLoading is set. A
// form closed meanwhile still stores the result: the run may have put a
// token in the keychain that only the stored configuration accounts for.
QCoro::Task<> IntegrationConfigurationViewModel::finish(QCoro::Task<IntegrationConfigurationPtr> call) {
    QPointer<IntegrationConfigurationViewModel> self(this);
    std::shared_ptr<IntegrationRepository> repository = dependencies_.integrationRepository();
    IntegrationPtr integration = integration_;
    const bool editing = editingConfiguration_ != nullptr;
    std::exception_ptr failure;
    try {
        IntegrationConfigurationPtr configuration = co_await call;
        if (!configuration) throw GenericError();
        co_await storeConfiguration(std::move(repository), std::move(integration), std::move(configuration), editing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setErrorTexts(AnyLocalizedError::describing(failure));
        setLoading(false);
        co_return;
    }
    // The completion may release this model; it is deleted later, after
    // the flag below.
    if (completion_) completion_();
    if (self) setLoading(false);
}

}  // namespace tessa::ui

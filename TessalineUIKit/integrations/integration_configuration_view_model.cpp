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

// What stands for a stored value in the endpoint field.
const QChar maskDot(0x2022);
const QString valueMask(8, maskDot);

// Where a value of the endpoint's text is: its password and each query
// item's value, in that order. `slot` numbers them as the stored values do:
// passwordSlot, then 0, 1, ... for the query's values.
struct ValueRegion {
    qsizetype start;
    qsizetype length;
    int slot;
};

QList<ValueRegion> valueRegions(const QString &text) {
    QList<ValueRegion> regions;
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const qsizetype end = hash < 0 ? text.size() : hash;
    const qsizetype question = text.left(end).indexOf(QLatin1Char('?'));
    const qsizetype headEnd = question < 0 ? end : question;
    // The password: "scheme://user:password@host".
    const qsizetype scheme = text.left(headEnd).indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype authority = scheme + 3;
        qsizetype authorityEnd = text.indexOf(QLatin1Char('/'), authority);
        if (authorityEnd < 0 || authorityEnd > headEnd) authorityEnd = headEnd;
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        if (at >= authority) {
            const qsizetype colon = text.indexOf(QLatin1Char(':'), authority);
            if (colon >= 0 && colon < at)
                regions.append({colon + 1, at - colon - 1, IntegrationConfigurationViewModel::passwordSlot});
        }
    }
    if (question < 0) return regions;
    int slot = 0;
    qsizetype item = question + 1;
    while (item <= end) {
        qsizetype itemEnd = text.indexOf(QLatin1Char('&'), item);
        if (itemEnd < 0 || itemEnd > end) itemEnd = end;
        const qsizetype mark = text.indexOf(QLatin1Char('='), item);
        if (mark >= 0 && mark < itemEnd) regions.append({mark + 1, itemEnd - mark - 1, slot++});
        item = itemEnd + 1;
    }
    return regions;
}

// The length of the longest common start of `a` and `b`.
qsizetype commonPrefix(const QString &a, const QString &b) {
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a.at(n) == b.at(n)) ++n;
    return n;
}

// One edit of a text field: the characters [from, to) of the old text
// became `inserted` characters.
struct TextEdit {
    qsizetype from;
    qsizetype to;
    qsizetype inserted;
};

// The edit that made `after` from `before`. A field's edit leaves the
// cursor after what it inserted, which places a change that the texts alone
// do not (removing one of two equal items); without it (-1) the change is
// placed as far to the end as it can be.
TextEdit editBetween(const QString &before, const QString &after, int cursor) {
    const qsizetype prefix = commonPrefix(before, after);
    if (cursor >= 0 && cursor <= after.size()) {
        const qsizetype kept = after.size() - cursor;
        if (kept <= before.size() && QStringView(before).right(kept) == QStringView(after).right(kept)) {
            const qsizetype to = before.size() - kept;
            const qsizetype from = std::min({prefix, qsizetype(cursor), to});
            return {from, to, cursor - from};
        }
    }
    qsizetype suffix = 0;
    const qsizetype limit = std::min(before.size(), after.size()) - prefix;
    while (suffix < limit && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix)) ++suffix;
    return {prefix, before.size() - suffix, after.size() - suffix - prefix};
}

}  // namespace

IntegrationConfigurationViewModel::MaskedEndpoint IntegrationConfigurationViewModel::masked(
    const QString &text, const std::optional<StoredEndpointValues> &stored) {
    MaskedEndpoint out;
    qsizetype copied = 0;
    for (const ValueRegion &region : valueRegions(text)) {
        // A value stored empty shows as empty once that is known.
        if (stored && stored->value(region.slot).value_or(QString()).isEmpty()) continue;
        out.text += text.mid(copied, region.start - copied);
        out.masks.append({out.text.size(), region.slot});
        out.text += valueMask;
        copied = region.start + region.length;
    }
    out.text += text.mid(copied);
    return out;
}

std::optional<QString> IntegrationConfigurationViewModel::StoredEndpointValues::value(int slot) const {
    if (slot == passwordSlot) return password;
    if (slot < 0 || slot >= query.size()) return std::nullopt;
    return query.at(slot);
}

IntegrationConfigurationViewModel::StoredEndpointValues IntegrationConfigurationViewModel::StoredEndpointValues::of(
    const QString &text) {
    StoredEndpointValues values;
    for (const ValueRegion &region : valueRegions(text)) {
        const QString value = text.mid(region.start, region.length);
        if (region.slot == passwordSlot)
            values.password = value;
        else
            values.query.append(value);
    }
    return values;
}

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
        configuredEndpoint_ = QString::fromUtf8(request.endpointURL.toEncoded());
        MaskedEndpoint shown = masked(configuredEndpoint_, std::nullopt);
        endpoint_ = shown.text;
        masks_ = shown.masks;
        seenMasks_.insert(endpoint_, masks_);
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
        self->storedEndpoint_ = StoredEndpointValues::of(QString::fromUtf8(request->endpointURL.toEncoded()));
        // What the user typed meanwhile wins.
        if (!self->endpointEdited_) {
            MaskedEndpoint shown = masked(self->configuredEndpoint_, self->storedEndpoint_);
            self->endpoint_ = shown.text;
            self->masks_ = shown.masks;
            self->seenMasks_.clear();
            self->seenMasks_.insert(self->endpoint_, self->masks_);
        }
        emit self->httpRequestChanged();
        self->refreshCanSubmit();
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

IntegrationConfigurationViewModel::ResolvedEndpoint IntegrationConfigurationViewModel::resolvedEndpoint() const {
    ResolvedEndpoint out;
    qsizetype copied = 0;
    auto copyUpTo = [&](qsizetype end) {
        const QStringView typed = QStringView(endpoint_).mid(copied, end - copied);
        // Dots left of a mask that is no longer whole.
        if (typed.contains(maskDot)) out.maskEdited = true;
        out.text += typed;
    };
    const QList<ValueRegion> regions = valueRegions(endpoint_);
    for (const MaskSpan &mask : masks_) {
        const bool whole = std::any_of(regions.cbegin(), regions.cend(), [&](const ValueRegion &region) {
            return region.start == mask.start && region.length == valueMask.size();
        });
        if (!whole) continue;
        copyUpTo(mask.start);
        const std::optional<QString> value = storedEndpoint_ ? storedEndpoint_->value(mask.slot) : std::nullopt;
        if (!value) out.waiting = true;
        // A stand-in that keeps the address valid while the value is read.
        out.text += value.value_or(QStringLiteral("0"));
        copied = mask.start + valueMask.size();
    }
    copyUpTo(endpoint_.size());
    return out;
}

void IntegrationConfigurationViewModel::setEndpoint(const QString &text) { editEndpoint(text, -1); }

void IntegrationConfigurationViewModel::editEndpoint(const QString &text, int cursorPosition) {
    if (text == endpoint_) return;
    if (const auto seen = seenMasks_.constFind(text); seen != seenMasks_.cend()) {
        // Back to a text shown before (an undo): its masks stand where they
        // stood.
        masks_ = *seen;
    } else {
        // A mask the edit touched is gone; one typed or pasted is only dots.
        const TextEdit edit = editBetween(endpoint_, text, cursorPosition);
        const qsizetype shift = edit.inserted - (edit.to - edit.from);
        QList<MaskSpan> kept;
        for (const MaskSpan &mask : std::as_const(masks_)) {
            if (mask.start + valueMask.size() <= edit.from)
                kept.append(mask);
            else if (mask.start >= edit.to)
                kept.append({mask.start + shift, mask.slot});
        }
        masks_ = kept;
        seenMasks_.insert(text, masks_);
    }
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
    if (endpoint_.isEmpty()) return false;
    const ResolvedEndpoint resolved = resolvedEndpoint();
    return !resolved.maskEdited && !endpointURL(resolved.text);
}

bool IntegrationConfigurationViewModel::endpointMaskIsEdited() const { return resolvedEndpoint().maskEdited; }

std::optional<IntegrationHTTPRequest> IntegrationConfigurationViewModel::httpRequest() const {
    const ResolvedEndpoint resolved = resolvedEndpoint();
    if (resolved.waiting || resolved.maskEdited) return std::nullopt;
    const std::optional<QUrl> url = endpointURL(resolved.text);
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

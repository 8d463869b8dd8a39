#include "TessalineUIKit/links/create_link_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineKit/services/shortening_failure.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/links/create_link_form_rules.h"

#include <QPointer>
#include <QVariantMap>

namespace tessa::ui {

CreateLinkModel::CreateLinkModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      buttonState_(CreateLinkFormRules::Create),
      confirmation_(*dependencies.appStores().clock, this, [this] {
          setButtonState(CreateLinkFormRules::afterConfirmation(CreateLinkFormRules::ButtonState(buttonState_)));
      }) {
    DomainRepository &domains = *dependencies_.domainRepository();
    // The first values are taken as they are: the domain-change step does
    // not run for them.
    domain_ = domains.defaultDomain();
    domainList_ = domains.domains();

    // Each published value reaches the model on a later loop turn, the
    // current ones included, in the order subscribed here.
    domains.domainsPublisher().subscribe(this, [this](const QList<Domain> &list) {
        QMetaObject::invokeMethod(
            this, [this, list] { setDomainList(list); }, Qt::QueuedConnection);
    });
    if (AuthRepository *auth = dependencies_.authRepository().get()) {
        connect(auth, &AuthRepository::accountChanged, this, &CreateLinkModel::updateState, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &CreateLinkModel::updateState, Qt::QueuedConnection);
    domains.defaultDomainPublisher().subscribe(this, [this](const std::optional<Domain> &value) {
        QMetaObject::invokeMethod(
            this,
            [this, value] {
                if (value && value != domain_) setDomain(*value);
            },
            Qt::QueuedConnection);
    });
    createEnabled_ = isCreateEnabled();
}

CreateLinkModel::~CreateLinkModel() = default;

void CreateLinkModel::setDestinationURL(const QString &url) {
    // Written while the clipboard is read: what is written wins.
    prefillPending_ = false;
    if (url == destinationURL_) return;
    destinationURL_ = url;
    emit destinationURLChanged();
    setErrorLine({});
    // A new address is the next link: the last one's confirmation would
    // otherwise keep Create (and Return) from it for its last seconds.
    if (!url.isEmpty()) endConfirmation();
    refreshCreateEnabled();
}

void CreateLinkModel::endConfirmation() {
    if (!confirmation_.isRunning()) return;
    confirmation_.stop();
    setButtonState(CreateLinkFormRules::afterConfirmation(CreateLinkFormRules::ButtonState(buttonState_)));
}

void CreateLinkModel::setSlug(const QString &slug) {
    if (slug == slug_) return;
    slug_ = slug;
    emit slugChanged();
}

void CreateLinkModel::setTags(const QStringList &tags) {
    if (tags == tags_) return;
    tags_ = tags;
    emit tagsChanged();
}

void CreateLinkModel::setDomain(const Domain &domain) {
    const bool changed = domain_ != domain;
    domain_ = domain;
    if (changed) {
        emit domainChanged();
        emit selectedDomainIndexChanged();
    }
    DomainRepository &domains = *dependencies_.domainRepository();
    if (domains.defaultDomain() != domain) domains.setDefaultDomain(domain);
    updateState();
}

void CreateLinkModel::selectDomain(int index) {
    if (index < 0 || index >= domainList_.size()) return;
    setDomain(domainList_.at(index));
}

QString CreateLinkModel::domainName() const { return domain_ ? domain_->name() : QString(); }

int CreateLinkModel::selectedDomainIndex() const { return domain_ ? int(domainList_.indexOf(*domain_)) : -1; }

bool CreateLinkModel::hasCustomSlug() const {
    return domain_ && domain_->features().contains(DomainFeatures::customSlug);
}

bool CreateLinkModel::hasTags() const { return domain_ && domain_->features().contains(DomainFeatures::tags); }

QVariantList CreateLinkModel::domainListEntries() const {
    QVariantList out;
    out.reserve(domainList_.size());
    for (const Domain &d : domainList_) out.append(QVariantMap{{"id", d.id()}, {"name", d.name()}});
    return out;
}

void CreateLinkModel::setDomainList(const QList<Domain> &domains) {
    if (domains == domainList_) return;
    domainList_ = domains;
    emit domainListChanged();
    emit selectedDomainIndexChanged();
}

bool CreateLinkModel::isCreateEnabled() const {
    if (state_ == State::LoginRequired) return true;
    const URLValidation validation(destinationURL_, URLValidation::Mode::longURL(), true, false,
                                   URLValidation::IgnoreList::none());
    return dependencies_.linkValidator()->validate(validation);
}

void CreateLinkModel::refreshCreateEnabled() {
    const bool enabled = isCreateEnabled();
    if (enabled == createEnabled_) return;
    createEnabled_ = enabled;
    emit isCreateEnabledChanged();
}

void CreateLinkModel::setState(State state, const QString &errorDescription) {
    // Failures with the same text are the same state.
    if (state == state_ && errorDescription == errorDescription_) return;
    state_ = state;
    errorDescription_ = errorDescription;
    emit stateChanged();
    refreshCreateEnabled();
    if (state == State::Loading || state == State::Success)
        setErrorLine({});
    else if (state == State::Failure)
        setErrorLine(errorDescription);
    setButtonState(CreateLinkFormRules::buttonStateFor(state));
    if (state == State::Success)
        confirmation_.start();
    else
        confirmation_.stop();
}

void CreateLinkModel::setErrorLine(const QString &text) {
    if (text == errorLine_) return;
    errorLine_ = text;
    emit errorLineChanged();
}

void CreateLinkModel::setButtonState(int state) {
    if (state == buttonState_) return;
    buttonState_ = state;
    emit buttonStateChanged();
}

std::optional<CreateLinkRequest> CreateLinkModel::request() const {
    if (!domain_) return std::nullopt;
    // A field the domain does not offer is hidden but keeps its text; what it
    // holds must not reach a service that would misread it.
    return CreateLinkRequest(destinationURL_, hasCustomSlug() ? slug_ : QString(), *domain_,
                             hasTags() ? tags_ : QStringList());
}

QCoro::Task<> CreateLinkModel::submit() {
    if (state_ == State::Loading) co_return;
    if (state_ == State::LoginRequired) {
        Analytics::track(QStringLiteral("sign_up_from_create_link_modal"));
        keepsDestinationOnce_ = true;
        emit signUpRequested();
        co_return;
    }
    const std::optional<CreateLinkRequest> sent = request();
    Analytics::track(QStringLiteral("create_link"), {{"service", domain_ ? domain_->serviceID() : QString()},
                                                     {"has_custom_slug", sent && !sent->slug().isEmpty()},
                                                     {"has_tags", sent && !sent->tags().isEmpty()}});
    co_await createLink();
}

QCoro::Task<> CreateLinkModel::createLink() {
    if (!isCreateEnabled() || state_ == State::Loading) co_return;
    setState(State::Loading);
    QPointer<CreateLinkModel> self(this);
    // Kept here so that the repositories outlive the request.
    const std::shared_ptr<LinkRepository> links = dependencies_.linkRepository();
    const std::shared_ptr<PasteboardRepository> pasteboard = dependencies_.pasteboard();
    std::optional<CreateLinkRequest> sent = request();
    if (!sent) {
        setState(State::Failure, localized(QStringLiteral("background-shortener.no-domain")));
        co_return;
    }
    const QString serviceName = shorteningServiceName(dependencies_.servicesRepository().get(), sent->domain());
    try {
        const ShortLink link = co_await links->createLink(std::move(*sent));
        if (!self) co_return;
        pasteboard->copy(link.shortURL());
        // The history's list learns of the link before its sheet closes.
        emit created(QVariant::fromValue(link));
        if (!self) co_return;
        emit succeeded(link.shortURL());
        if (!self) co_return;
        setState(State::Success);
        setDestinationURL(QString());
        setSlug(QString());
        setTags(QStringList());
    } catch (const LinkNotStoredError &notStored) {
        // Shortened, but not kept in the history: the link is copied, and the
        // error line says only what went wrong.
        if (!self) co_return;
        pasteboard->copy(notStored.link().shortURL());
        emit succeeded(notStored.link().shortURL());
        if (!self) co_return;
        setDestinationURL(QString());
        setSlug(QString());
        setTags(QStringList());
        setState(State::Failure, notStored.text());
    } catch (...) {
        // Named after the service, and saying that nothing was shortened.
        if (self) setState(State::Failure, shorteningFailureText(std::current_exception(), serviceName));
    }
}

void CreateLinkModel::updateState() {
    if (state_ == State::Loading) return;
    const bool required = domain_ && dependencies_.domainRepository()->authenticatedRequired(*domain_);
    // The confirmation of a success stays until something asks for a
    // sign-up: Create would otherwise call a service without an account.
    if (state_ == State::Success && !required) return;
    setState(required ? State::LoginRequired : State::Idle);
}

void CreateLinkModel::startSubmit() { spawn(submit(), this, "create link"); }

void CreateLinkModel::onAppearDesktop() {
    // A failure belongs to the opening that saw it, also its line under a
    // destination that stays the same.
    if (state_ == State::Failure) {
        setState(State::Idle);
        updateState();
    }
    setErrorLine({});
    // Back from the sign-up the panel asked for: what the user typed is
    // still what they want shortened.
    const bool keepsTyped = std::exchange(keepsDestinationOnce_, false) && !destinationURL_.isEmpty();
    if (!keepsTyped) spawn(prefillFromClipboard(++prefillGeneration_), this, "panel prefill");
    Analytics::track(QStringLiteral("open_menubar_popup"));
}

QCoro::Task<> CreateLinkModel::prefillFromClipboard(quint64 generation) {
    QPointer<CreateLinkModel> self(this);
    const std::shared_ptr<PasteboardRepository> pasteboard = dependencies_.pasteboard();
    QCoro::Task<PasteboardContents> reading = pasteboard->read();
    // Another program's copy: the panel opens empty, and the address comes
    // when read unless the user wrote in the field meanwhile.
    const bool waited = !reading.isReady();
    if (waited) setDestinationURL(QString());
    prefillPending_ = true;
    const PasteboardContents contents = co_await std::move(reading);
    if (!self || generation != prefillGeneration_ || !std::exchange(prefillPending_, false)) co_return;
    const std::optional<QUrl> url = pasteboard->urlToShorten(contents);
    setDestinationURL(url ? QString::fromUtf8(url->toEncoded()) : QString());
    if (url) emit destinationOffered();
}

}  // namespace tessa::ui

#include "TessalineUIKit/detail/edit_link_model.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/link_actions_model.h"

namespace tessa::ui {

namespace {

QStringList tagNames(const ShortLink &link) {
    QStringList names;
    for (const Tag &tag : link.tags()) names.append(tag.name());
    return names;
}

URLValidation destinationValidation(const QString &text) {
    return URLValidation(text, URLValidation::Mode::longURL(), true, false, URLValidation::IgnoreList::none());
}

}  // namespace

EditLinkModel::EditLinkModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      confirmation_(*dependencies.appStores().clock, this, [this] { setButtonState(ButtonState::Create); }) {}

EditLinkModel::EditLinkModel(DependencyContainer &dependencies, ShortLink link, QObject *parent)
    : EditLinkModel(dependencies, parent) {
    setLink(std::move(link));
}

void EditLinkModel::setLink(ShortLink link) {
    link_ = std::move(link);
    emit linkChanged();
    setDestinationURL(link_->destinationURLText());
    setTags(tagNames(*link_));
    refreshInputValid();
}

QVariant EditLinkModel::linkValue() const { return link_ ? QVariant::fromValue(*link_) : QVariant(); }

void EditLinkModel::setLinkValue(const QVariant &value) {
    if (std::optional<ShortLink> link = shortLinkFrom(value); link && link != link_) setLink(std::move(*link));
}

void EditLinkModel::setDestinationURL(const QString &url) {
    if (url == destinationURL_) return;
    destinationURL_ = url;
    emit destinationURLChanged();
    refreshInputValid();
}

void EditLinkModel::setTags(const QStringList &tags) {
    if (tags == tags_) return;
    tags_ = tags;
    emit tagsChanged();
}

bool EditLinkModel::canUpdateDestination() const {
    return link_ && link_->domain().features().contains(DomainFeatures::updateDestination);
}

bool EditLinkModel::supportsTags() const { return link_ && link_->domain().features().contains(DomainFeatures::tags); }

bool EditLinkModel::isDestinationChanged() const { return link_ && destinationURL_ != link_->destinationURLText(); }

bool EditLinkModel::areTagsChanged() const { return link_ && tags_ != tagNames(*link_); }

std::optional<QString> EditLinkModel::destinationToSend() const {
    if (!link_) return std::nullopt;
    // The stored destination goes back as it is: it was accepted once, and
    // the user may only be here for the tags.
    if (!isDestinationChanged()) return link_->destinationURLText();
    try {
        const QUrl normalized = dependencies_.linkValidator()->normalize(destinationValidation(destinationURL_));
        return QString::fromUtf8(normalized.toEncoded());
    } catch (const LinkValidator::ValidationError &) {
        return std::nullopt;
    }
}

bool EditLinkModel::isInputValid() const { return destinationToSend().has_value(); }

void EditLinkModel::refreshInputValid() {
    const bool valid = isInputValid();
    if (valid == inputValid_) return;
    inputValid_ = valid;
    emit isInputValidChanged();
}

void EditLinkModel::setState(CRUDState state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
    const CRUDStateKind::Kind kind = state_.kind();
    setButtonState(kind == CRUDStateKind::Loading   ? ButtonState::Loading
                   : kind == CRUDStateKind::Success ? ButtonState::Success
                                                    : ButtonState::Create);
    if (kind == CRUDStateKind::Success)
        confirmation_.start();
    else
        confirmation_.stop();
}

void EditLinkModel::setButtonState(ButtonState state) {
    if (state == buttonState_) return;
    buttonState_ = state;
    emit buttonStateChanged();
}

QCoro::Task<> EditLinkModel::submit() {
    const std::optional<QString> destination = destinationToSend();
    if (!destination) co_return;
    const bool destinationChanged = isDestinationChanged();
    const bool tagsChanged = areTagsChanged();
    Analytics::track(QStringLiteral("edit_link"), {{QStringLiteral("destination_changed"), destinationChanged},
                                                   {QStringLiteral("tags_changed"), tagsChanged}});
    if (!destinationChanged && !tagsChanged) {
        emit succeeded();
        co_return;
    }
    setState(CRUDState::loading());
    QPointer<EditLinkModel> self(this);
    const std::shared_ptr<LinkRepository> links = dependencies_.linkRepository();
    std::optional<CRUDState> failure;
    std::optional<ShortLink> updated;
    try {
        updated = co_await links->updateLink(*link_, *destination, tags_);
    } catch (const LocalizedError &error) {
        failure = CRUDState::failure(error);
    } catch (...) {
        failure = CRUDState::failure(GenericError());
    }
    if (!self) co_return;
    if (failure) {
        setState(*failure);
        co_return;
    }
    link_ = *updated;
    emit linkChanged();
    emit succeeded();
    if (!self) co_return;
    setState(CRUDState::success());
    setDestinationURL(QString());
    setTags(QStringList());
}

void EditLinkModel::startSubmit() { spawn(submit(), this, "edit link"); }

void EditLinkModel::onAppear() { Analytics::track(QStringLiteral("view_edit_link_form")); }

}  // namespace tessa::ui

#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/design/success_confirmation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The model of the edit-link form: one existing link, its destination and
// tag names as the user edits them, and where the save stands. A save sends
// the destination as the link validator reads it (its normalised address),
// and only a changed destination must pass the validator: the tags of a link
// whose stored destination no longer would are still saved, with that
// destination as it is.
class EditLinkModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The link edited: an opaque tessa::ShortLink. Setting it starts the
    // fields over from that link; a save replaces it with the updated one.
    Q_PROPERTY(QVariant link READ linkValue WRITE setLinkValue NOTIFY linkChanged)
    Q_PROPERTY(tessa::ui::CRUDStateKind::Kind stateKind READ stateKind NOTIFY stateChanged)
    // The failure's text; empty in every other state.
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY stateChanged)
    Q_PROPERTY(QString destinationURL READ destinationURL WRITE setDestinationURL NOTIFY destinationURLChanged)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(bool isInputValid READ isInputValid NOTIFY isInputValidChanged)
    Q_PROPERTY(bool canUpdateDestination READ canUpdateDestination NOTIFY linkChanged)
    Q_PROPERTY(bool supportsTags READ supportsTags NOTIFY linkChanged)
    // Save's state: Loading while a save runs, Success ("Saved!") for
    // SuccessConfirmation::duration on the container's clock after one
    // ended, Create otherwise.
    Q_PROPERTY(ButtonState buttonState READ buttonState NOTIFY buttonStateChanged)

public:
    enum class ButtonState { Create, Loading, Success };
    Q_ENUM(ButtonState)

    // `dependencies` must outlive the model.
    explicit EditLinkModel(DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);
    EditLinkModel(DependencyContainer &dependencies, ShortLink link, QObject *parent = nullptr);

    const std::optional<ShortLink> &link() const { return link_; }
    void setLink(ShortLink link);
    QVariant linkValue() const;
    void setLinkValue(const QVariant &value);

    const CRUDState &state() const { return state_; }
    CRUDStateKind::Kind stateKind() const { return state_.kind(); }
    QString errorDescription() const { return state_.errorDescription(); }
    ButtonState buttonState() const { return buttonState_; }

    QString destinationURL() const { return destinationURL_; }
    void setDestinationURL(const QString &url);
    QStringList tags() const { return tags_; }
    void setTags(const QStringList &tags);

    bool canUpdateDestination() const;
    bool supportsTags() const;
    // The destination differs from the link's (exact text).
    bool isDestinationChanged() const;
    // The tags differ from the link's in count, order or any name.
    bool areTagsChanged() const;
    // A link is edited and its destination, where changed, is an address
    // that may be shortened.
    bool isInputValid() const;

    // Saves the edit: nothing while the input is invalid; otherwise records
    // "edit_link" {destination_changed, tags_changed}; with no change hands
    // the link back on `succeeded` at once; else updates it through the link
    // repository, and on success takes the updated link, sends `succeeded`,
    // then turns `success` and empties the fields. A failure becomes the
    // `failure` state (an error that is not ours reads as the generic one).
    QCoro::Task<> submit();
    Q_INVOKABLE void startSubmit();
    // The form came on screen: records "view_edit_link_form".
    Q_INVOKABLE void onAppear();

signals:
    void linkChanged();
    void stateChanged();
    void destinationURLChanged();
    void tagsChanged();
    void isInputValidChanged();
    void buttonStateChanged();
    // The save ended (or there was nothing to save); link() is the link now.
    void succeeded();

private:
    void setState(CRUDState state);
    void setButtonState(ButtonState state);
    void refreshInputValid();
    // What a save sends as destination; none when it may not be saved.
    std::optional<QString> destinationToSend() const;

    DependencyContainer &dependencies_;
    std::optional<ShortLink> link_;
    CRUDState state_;
    QString destinationURL_;
    QStringList tags_;
    bool inputValid_ = false;
    ButtonState buttonState_ = ButtonState::Create;
    SuccessConfirmation confirmation_;
};

}  // namespace tessa::ui

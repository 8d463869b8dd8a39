#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tessa {
class SignalSubject;
}

namespace tessa::ui {

// The history window's sheets: whether the create-link sheet shows and which
// link the edit sheet shows, with the signals through which the window's
// parts ask for them and learn about them. One per history window, shared by
// the window (its new-link button, edit command and search field) and the
// history screen. Holds no links and calls no repository.
//
// Every signal is delivered synchronously: when a send returns, the model
// has changed and every listener has heard of it.
class HistoryContainerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isShowingCreateLinkSheet READ isShowingCreateLinkSheet WRITE setShowingCreateLinkSheet NOTIFY
                   isShowingCreateLinkSheetChanged)
    // The link the edit sheet shows, as an opaque value for other C++ models
    // (a tessa::ShortLink), or null while no link is being edited.
    Q_PROPERTY(QVariant editingLink READ editingLinkValue NOTIFY editingLinkChanged)
    Q_PROPERTY(bool isEditingLink READ isEditingLink NOTIFY editingLinkChanged)
    // Neither sheet shows: the window's search field takes input only then.
    Q_PROPERTY(bool isSearchEnabled READ isSearchEnabled NOTIFY isSearchEnabledChanged)

public:
    // Without a sign-up subject: sign-up requests go out on signUpRequested only.
    explicit HistoryContainerModel(QObject *parent = nullptr);
    // `signUpSubject` (the application's) also hears every sign-up request.
    explicit HistoryContainerModel(std::shared_ptr<SignalSubject> signUpSubject, QObject *parent = nullptr);
    ~HistoryContainerModel() override;

    bool isShowingCreateLinkSheet() const { return isShowingCreateLinkSheet_; }
    // Stores the flag and then repeats it on createLinkSheetAssigned, also
    // when it did not change.
    void setShowingCreateLinkSheet(bool showing);

    const std::optional<ShortLink> &editingLink() const { return editingLink_; }
    void setEditingLink(std::optional<ShortLink> link);
    QVariant editingLinkValue() const;
    bool isEditingLink() const { return editingLink_.has_value(); }

    bool isSearchEnabled() const { return !isShowingCreateLinkSheet_ && !editingLink_; }

    const std::shared_ptr<SignalSubject> &signUpSubject() const { return signUpSubject_; }

    // The new-link command: records "open_create_link_sheet" (every time)
    // and shows the create sheet.
    Q_INVOKABLE void showCreateSheet();
    // Hides the create sheet; records nothing. Also what dismissing it does.
    Q_INVOKABLE void hideCreateSheet();

    // Asks for the edit sheet with `link`, or for it to close with none
    // (sent on editLinkRequested; this model stores it as editingLink).
    void sendEditLink(const std::optional<ShortLink> &link);
    // Closes the edit sheet: what dismissing it and a saved edit do.
    Q_INVOKABLE void closeEditSheet() { sendEditLink(std::nullopt); }
    // The edit toolbar item: records "open_edit_link" with the selection's
    // service ("n/a" without one), then asks for the edit sheet with the
    // list's selection.
    Q_INVOKABLE void editSelectedLink(tessa::ui::HistoryViewModel *list);

    // A link was created in the create sheet (sent on createLinkSucceeded);
    // this model then hides the sheet.
    Q_INVOKABLE void sendCreateLinkSuccess(const QUrl &shortURL);
    // The create form asks for a sign-up (sent on signUpRequested and to the
    // sign-up subject).
    Q_INVOKABLE void requestSignUp();
    // The settings toolbar item: asks for the settings on settingsRequested
    // (whoever opens them records "open_settings").
    Q_INVOKABLE void openSettings();

signals:
    void isShowingCreateLinkSheetChanged();
    void editingLinkChanged();
    void isSearchEnabledChanged();
    // Every value stored into isShowingCreateLinkSheet.
    void createLinkSheetAssigned(bool showing);
    // A link asks for the edit sheet with it, none asks to close it.
    void editLinkRequested(const std::optional<tessa::ShortLink> &link);
    // The short address of each link the create sheet created.
    void createLinkSucceeded(const QUrl &shortURL);
    void signUpRequested();
    void settingsRequested();

private:
    void setSearchEnabledAfter(bool before);

    std::shared_ptr<SignalSubject> signUpSubject_;
    bool isShowingCreateLinkSheet_ = false;
    std::optional<ShortLink> editingLink_;
};

}  // namespace tessa::ui

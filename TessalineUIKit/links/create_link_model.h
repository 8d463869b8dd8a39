#pragma once

#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/success_confirmation.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The model of the new-link form: what the user types (destination, custom
// slug, tags), the chosen domain and the domains to choose from, and where
// the creation stands. It creates the link through the link repository,
// copies the short address to the clipboard, announces it (succeeded), and
// asks for a sign-up instead (signUpRequested) while the chosen domain needs
// an account the user does not have. It never presents anything itself.
//
// The chosen domain is the application's default domain: choosing one here
// makes it the default, and a default chosen elsewhere replaces it here.
// What the repositories publish reaches the model on a later turn of the
// event loop, also their values at construction.
class CreateLinkModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The failure's text; empty in every other state.
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY stateChanged)
    // The form's error line: the last failure's text, until a creation
    // starts or the destination changes.
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY errorLineChanged)
    Q_PROPERTY(QString destinationURL READ destinationURL WRITE setDestinationURL NOTIFY destinationURLChanged)
    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY slugChanged)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString domainName READ domainName NOTIFY domainChanged)
    // Whether the form offers the slug field and the tag field.
    Q_PROPERTY(bool hasCustomSlug READ hasCustomSlug NOTIFY domainChanged)
    Q_PROPERTY(bool hasTags READ hasTags NOTIFY domainChanged)
    // The domains to choose from, in the repository's order, each as
    // {"id", "name"}; selectDomain() takes an index into it.
    Q_PROPERTY(QVariantList domainList READ domainListEntries NOTIFY domainListChanged)
    // Where the chosen domain is in domainList; -1 while it is not there.
    Q_PROPERTY(int selectedDomainIndex READ selectedDomainIndex NOTIFY selectedDomainIndexChanged)
    Q_PROPERTY(bool isCreateEnabled READ isCreateEnabled NOTIFY isCreateEnabledChanged)
    // The Create button's state, a CreateLinkFormRules::ButtonState: it
    // follows `state`, and a success shows for
    // SuccessConfirmation::duration on the container's clock before the
    // button rests again (unless a newer state came first).
    Q_PROPERTY(int buttonState READ buttonState NOTIFY buttonStateChanged)

public:
    enum class State { Idle, Loading, Success, Failure, LoginRequired };
    Q_ENUM(State)

    // `dependencies` must outlive the model.
    explicit CreateLinkModel(DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);
    ~CreateLinkModel() override;

    State state() const { return state_; }
    int buttonState() const { return buttonState_; }
    QString errorDescription() const { return errorDescription_; }
    QString errorLine() const { return errorLine_; }

    QString destinationURL() const { return destinationURL_; }
    void setDestinationURL(const QString &url);
    QString slug() const { return slug_; }
    void setSlug(const QString &slug);
    QStringList tags() const { return tags_; }
    void setTags(const QStringList &tags);

    // None only while no service offers any domain.
    const std::optional<Domain> &domain() const { return domain_; }
    // Chooses the domain, makes it the default one and re-derives the state.
    void setDomain(const Domain &domain);
    Q_INVOKABLE void selectDomain(int index);
    QString domainName() const;
    int selectedDomainIndex() const;
    bool hasCustomSlug() const;
    bool hasTags() const;

    const QList<Domain> &domainList() const { return domainList_; }
    QVariantList domainListEntries() const;

    DependencyContainer &dependencies() const { return dependencies_; }

    // True in loginRequired (Create then asks for a sign-up); otherwise
    // whether the destination is an address that may be shortened.
    bool isCreateEnabled() const;

    // What a creation would send now: the slug only where the domain takes
    // one, the tags only where it takes tags. None without a domain.
    std::optional<CreateLinkRequest> request() const;

    // The form's Create: a sign-up request while one is needed, otherwise
    // one creation. Does nothing while a creation runs.
    QCoro::Task<> submit();
    // One creation, when the destination allows one and none runs.
    QCoro::Task<> createLink();
    // Fills the destination with the clipboard's address once it is read.
    QCoro::Task<> prefillFromClipboard(quint64 generation);
    // Re-derives the state from the chosen domain and the account.
    void updateState();

    // Starts submit() without waiting for it (the form's triggers).
    Q_INVOKABLE void startSubmit();
    // The pop-up is about to open: the destination becomes the clipboard's
    // address to shorten, or empty (after a sign-up asked for here, the
    // destination typed before stays), and an earlier failure's text goes.
    // An address read after the panel showed fills the destination only
    // while nothing was written to it since (typing wins), and says so with
    // destinationOffered().
    Q_INVOKABLE void onAppearDesktop();

signals:
    void stateChanged();
    void destinationURLChanged();
    void slugChanged();
    void tagsChanged();
    void domainChanged();
    void selectedDomainIndexChanged();
    void domainListChanged();
    void isCreateEnabledChanged();
    void buttonStateChanged();
    void errorLineChanged();
    // The short address of every link created.
    void succeeded(const QUrl &shortURL);
    // A created link the history keeps (a tessa::ShortLink), just before
    // `succeeded`: a list showing the history can select it.
    void created(const QVariant &link);
    // Create was pressed while the chosen domain needs an account.
    void signUpRequested();
    // The clipboard's address filled the destination at an opening, once it
    // was read: the form shows it selected whole, so that typing replaces it.
    void destinationOffered();

private:
    // Ends the last link's confirmation early.
    void endConfirmation();
    void setState(State state, const QString &errorDescription = {});
    void setDomainList(const QList<Domain> &domains);
    void refreshCreateEnabled();
    void setButtonState(int state);
    void setErrorLine(const QString &text);

    DependencyContainer &dependencies_;
    State state_ = State::Idle;
    int buttonState_ = 0;
    SuccessConfirmation confirmation_;
    QString errorDescription_;
    QString errorLine_;
    QString destinationURL_;
    QString slug_;
    QStringList tags_;
    std::optional<Domain> domain_;
    QList<Domain> domainList_;
    bool createEnabled_ = false;
    // A sign-up was asked for: the next opening keeps the typed destination.
    bool keepsDestinationOnce_ = false;
    // The panel's opening whose clipboard read may fill the destination.
    quint64 prefillGeneration_ = 0;
    // That read runs, and nothing wrote the destination since it started.
    bool prefillPending_ = false;
};

}  // namespace tessa::ui

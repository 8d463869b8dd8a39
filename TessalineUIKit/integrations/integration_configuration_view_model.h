#pragma once

#include "TessalineKit/account/router.h"
#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/integrations/integration_http_request.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/link_opener.h"
#include "TessalineUIKit/integrations/auth_session_model.h"
#include "TessalineUIKit/integrations/key_value_pair_collection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// One set-up of a new configuration of an integration, or the editing of a
// stored one, together with what its form holds: the credentials, the
// user-defined HTTP request, or the wait for a web sign-in. A successful run
// stores the configuration (added when new, replaced when edited) and then
// calls the owner's completion; the owner decides what cancel and completion
// do. One run at a time: submitting while a run is going is ignored.
class IntegrationConfigurationViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the integration list model")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString integrationID READ integrationID CONSTANT)
    Q_PROPERTY(QString integrationName READ integrationName CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    // "Connect %1" or "Edit %1" with the integration's name.
    Q_PROPERTY(QString title READ title CONSTANT)

    // Credentials form.
    Q_PROPERTY(bool showsUsername READ showsUsername CONSTANT)
    Q_PROPERTY(bool showsPassword READ showsPassword CONSTANT)
    Q_PROPERTY(bool showsApiKey READ showsApiKey CONSTANT)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY credentialsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY credentialsChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY credentialsChanged)

    // User-defined HTTP service form. Editing, the endpoint shows each
    // stored value of its query and its password masked (as dots). A mask
    // left whole keeps the value it stands for, whatever the edits around
    // it (an item renamed, moved or removed beside it); a mask replaced
    // whole gives way to what replaced it, and a value emptied is empty. A
    // mask edited in part is refused (endpointMaskIsEdited): the dots stand
    // for a value the user cannot see, so neither the dots nor the stored
    // value is what they meant.
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY httpRequestChanged)
    Q_PROPERTY(bool endpointMaskIsEdited READ endpointMaskIsEdited NOTIFY httpRequestChanged)
    Q_PROPERTY(QString urlParameterKey READ urlParameterKey WRITE setUrlParameterKey NOTIFY httpRequestChanged)
    Q_PROPERTY(QString slugParameterKey READ slugParameterKey WRITE setSlugParameterKey NOTIFY httpRequestChanged)
    Q_PROPERTY(bool isPost READ isPost WRITE setPost NOTIFY httpRequestChanged)
    Q_PROPERTY(bool isFormEncoded READ isFormEncoded WRITE setFormEncoded NOTIFY httpRequestChanged)
    // Something typed into the endpoint that is no http(s) address.
    Q_PROPERTY(bool endpointIsInvalid READ endpointIsInvalid NOTIFY httpRequestChanged)
    Q_PROPERTY(tessa::ui::KeyValuePairCollection *headers READ headers CONSTANT)
    Q_PROPERTY(tessa::ui::KeyValuePairCollection *body READ body CONSTANT)

    // Whether the form's Add (and Return) may submit now.
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)

    // Web sign-in: made on the first appearance, for one attempt; retry()
    // replaces it with the next one.
    Q_PROPERTY(tessa::ui::AuthSessionModel *authSession READ authSession NOTIFY authSessionChanged)
    // Web sign-in: the exchange of the attempt's callback failed. The attempt
    // is spent (its state answers no later callback): only retry() goes on.
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY canRetryChanged)
    // Web sign-in: the provider's page, opened on appearance; says so when
    // no browser takes it.
    Q_PROPERTY(tessa::ui::LinkOpener *signInPage READ signInPage CONSTANT)

public:
    enum class Kind { WebSession, Credentials, HttpRequest, None };
    Q_ENUM(Kind)
    enum class Field { Username, Password, ApiKey };
    Q_ENUM(Field)
    // What Return in a credentials field does.
    enum class ReturnAction { FocusPassword, FocusApiKey, Submit, Nothing };
    Q_ENUM(ReturnAction)

    // `router` receives the web sign-in's callback route (the global router
    // when null). `dependencies` and `router` must outlive the model.
    IntegrationConfigurationViewModel(DependencyContainer &dependencies, IntegrationPtr integration,
                                      IntegrationConfigurationPtr editingConfiguration, std::function<void()> cancel,
                                      std::function<void()> completion, Router *router = nullptr,
                                      QObject *parent = nullptr);
    ~IntegrationConfigurationViewModel() override;

    bool isLoading() const { return isLoading_; }

    const IntegrationPtr &integration() const { return integration_; }
    const IntegrationConfigurationPtr &editingConfiguration() const { return editingConfiguration_; }
    QString integrationID() const { return integration_->id(); }
    QString integrationName() const { return integration_->name(); }
    Kind kind() const { return kind_; }
    bool isEditing() const { return editingConfiguration_ != nullptr; }
    QString title() const;

    bool showsUsername() const;
    bool showsPassword() const;
    bool showsApiKey() const;
    QString username() const { return username_; }
    void setUsername(const QString &text);
    QString password() const { return password_; }
    void setPassword(const QString &text);
    QString apiKey() const { return apiKey_; }
    void setApiKey(const QString &text);
    Q_INVOKABLE tessa::ui::IntegrationConfigurationViewModel::ReturnAction returnAction(Field from) const;

    QString endpoint() const { return endpoint_; }
    // An edit of the endpoint's text as a field makes it, with the cursor
    // after what it inserted; setEndpoint() places the change itself.
    Q_INVOKABLE void editEndpoint(const QString &text, int cursorPosition);
    void setEndpoint(const QString &text);
    bool endpointMaskIsEdited() const;
    // Where the endpoint's password is among its values; the query's are
    // 0, 1, ... in order.
    static constexpr int passwordSlot = -1;
    QString urlParameterKey() const { return urlParameterKey_; }
    void setUrlParameterKey(const QString &text);
    QString slugParameterKey() const { return slugParameterKey_; }
    void setSlugParameterKey(const QString &text);
    bool isPost() const { return httpMethod_ == IntegrationHTTPRequest::HTTPMethod::POST; }
    void setPost(bool post);
    bool isFormEncoded() const { return contentType_ == IntegrationHTTPRequest::ContentType::form; }
    void setFormEncoded(bool form);
    bool endpointIsInvalid() const;
    KeyValuePairCollection *headers() const { return headers_; }
    KeyValuePairCollection *body() const { return body_; }
    // An http or https address with a host, exactly as typed.
    static std::optional<QUrl> endpointURL(const QString &text);
    // The request the form describes; none while it is not valid.
    std::optional<IntegrationHTTPRequest> httpRequest() const;

    bool canSubmit() const;
    AuthSessionModel *authSession() const { return authSession_; }
    LinkOpener *signInPage() const { return signInPage_; }
    bool canRetry() const { return canRetry_; }

    // The form came on screen: a web sign-in opens the provider's page (the
    // same attempt on every appearance).
    Q_INVOKABLE void onAppear();
    // After a failed web sign-in: clears the error and starts a new attempt
    // with the integration's fresh page (a new state), opened again.
    Q_INVOKABLE void retry();
    // Add or Return: submits the form's contents when canSubmit.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

    // The runs. Each is ignored while another runs.
    QCoro::Task<> handleCallback(QUrl callbackURL);
    QCoro::Task<> submit(QString username, QString password, QString apiKey);
    QCoro::Task<> submit(IntegrationHTTPRequest httpRequest);

signals:
    void isLoadingChanged();
    void credentialsChanged();
    void httpRequestChanged();
    void canSubmitChanged();
    void authSessionChanged();
    void canRetryChanged();

private:
    static QCoro::Task<> showStoredSecrets(QPointer<IntegrationConfigurationViewModel> self, IntegrationPtr integration,
                                           IntegrationConfigurationPtr configuration);
    static void fillEmptyValues(KeyValuePairCollection &collection, const QMap<QString, QString> &values);
    // The stored endpoint's values (percent-encoded, as in the address).
    struct StoredEndpointValues {
        std::optional<QString> password;
        QStringList query;
        std::optional<QString> value(int slot) const;
        static StoredEndpointValues of(const QString &text);
    };
    // A mask in the endpoint's text: where it starts, whose value it is.
    struct MaskSpan {
        qsizetype start;
        int slot;
        friend bool operator==(const MaskSpan &, const MaskSpan &) = default;
    };
    struct MaskedEndpoint {
        QString text;
        QList<MaskSpan> masks;
    };
    // `text` with its values masked: all of them, or with `stored` known,
    // those stored non-empty.
    static MaskedEndpoint masked(const QString &text, const std::optional<StoredEndpointValues> &stored);
    struct ResolvedEndpoint {
        QString text;          // each whole mask replaced by its value
        bool waiting = false;  // a value not read yet (or not readable)
        bool maskEdited = false;
    };
    ResolvedEndpoint resolvedEndpoint() const;
    QCoro::Task<> finish(QCoro::Task<IntegrationConfigurationPtr> call);
    void setLoading(bool loading);
    void refreshCanSubmit();

    DependencyContainer &dependencies_;
    IntegrationPtr integration_;
    IntegrationConfigurationPtr editingConfiguration_;
    std::function<void()> cancel_;
    std::function<void()> completion_;
    QPointer<Router> router_;
    IntegrationConfigurationType type_;
    Kind kind_;
    bool isLoading_ = false;

    QString username_;
    QString password_;
    QString apiKey_;

    QString endpoint_;
    bool endpointEdited_ = false;
    // The stored configuration's endpoint, as its configuration has it.
    QString configuredEndpoint_;
    std::optional<StoredEndpointValues> storedEndpoint_;
    QList<MaskSpan> masks_;
    // The masks of each text shown, for an edit that goes back to one.
    QHash<QString, QList<MaskSpan>> seenMasks_;
    QString urlParameterKey_;
    QString slugParameterKey_;
    IntegrationHTTPRequest::HTTPMethod httpMethod_ = IntegrationHTTPRequest::HTTPMethod::POST;
    IntegrationHTTPRequest::ContentType contentType_ = IntegrationHTTPRequest::ContentType::json;
    KeyValuePairCollection *headers_ = nullptr;
    KeyValuePairCollection *body_ = nullptr;

    bool canSubmit_ = false;
    AuthSessionModel *authSession_ = nullptr;
    QUrl authorizationURL_;
    LinkOpener *signInPage_ = nullptr;
    bool canRetry_ = false;
};

}  // namespace tessa::ui

#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tessa {
class CustomDomainService;
class DependencyContainer;
}  // namespace tessa

namespace tessa::ui {

// Where the bare custom domain sends its visitors: the address being edited,
// its save through the custom-domain service, and the domain kept current
// with the service's list (a change there never touches the typed text).
//
// The typed text is saved in its normalised form (CustomDomainNames::
// redirectAddress): an empty text removes the redirect, anything that is no
// http(s) address is refused before a request. An address equal to the
// stored one saves nothing and completes at once, checked before the rules:
// a stored address set elsewhere can always be kept. One save at a time.
//
// C++ owners pass the domain; QML owners name it by `domainID`:
//   CustomDomainRedirectViewModel { domainID: row.id }
class CustomDomainRedirectViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    // The domain among the service's custom domains; setting an id not
    // listed there leaves the model without a domain.
    Q_PROPERTY(QString domainID READ domainID WRITE setDomainID NOTIFY domainChanged)
    // The display name, else the name.
    Q_PROPERTY(QString domainTitle READ domainTitle NOTIFY domainChanged)
    Q_PROPERTY(QString redirectPage READ redirectPage WRITE setRedirectPage NOTIFY redirectPageChanged)
    // The text can be saved: the stored address unchanged, empty, or an
    // address.
    Q_PROPERTY(bool isRedirectValid READ isRedirectValid NOTIFY isRedirectValidChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The phone layout's edit sheet is shown.
    Q_PROPERTY(bool showEditSheet READ showEditSheet WRITE setShowEditSheet NOTIFY showEditSheetChanged)

public:
    // `dependencies` must outlive the model.
    explicit CustomDomainRedirectViewModel(std::optional<Domain> domain = std::nullopt,
                                           DependencyContainer &dependencies = AppServices::container(),
                                           QObject *parent = nullptr);

    const std::optional<Domain> &domain() const { return domain_; }
    QString domainID() const { return domain_ ? domain_->id() : QString(); }
    void setDomainID(const QString &id);
    QString domainTitle() const { return domain_ ? domain_->description() : QString(); }

    QString redirectPage() const { return redirectPage_; }
    void setRedirectPage(const QString &text);
    bool isRedirectValid() const;
    bool isLoading() const { return isLoading_; }
    bool showEditSheet() const { return showEditSheet_; }
    void setShowEditSheet(bool show);

    // Saves the typed address. `completion` runs once, on the main thread,
    // when the address is unchanged (before this returns) or saved, also
    // when the model is gone by then; never after a failure, which is shown
    // in `error` with the typed text kept.
    void saveRedirect(std::function<void()> completion);
    // saveRedirect() for QML: `saved` follows where the completion runs.
    Q_INVOKABLE void save();

    // Reloads the service's domains; a failure is shown in `error`.
    QCoro::Task<> refreshDomain();

signals:
    void domainChanged();
    void redirectPageChanged();
    void isRedirectValidChanged();
    void isLoadingChanged();
    void showEditSheetChanged();
    void saved();

private:
    static QCoro::Task<> runSave(QPointer<CustomDomainRedirectViewModel> self,
                                 std::shared_ptr<CustomDomainService> service, Domain domain, QString address,
                                 std::function<void()> completion);
    void setDomain(std::optional<Domain> domain);
    void setLoading(bool loading);
    void followDomainList();

    DependencyContainer &dependencies_;
    std::optional<Domain> domain_;
    QString redirectPage_;
    bool isLoading_ = false;
    bool showEditSheet_ = false;
};

}  // namespace tessa::ui

#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/domains/custom_domain_detail_view_model.h"
#include "TessalineUIKit/domains/custom_domain_setup_view_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace tessa {
class CustomDomainService;
class DependencyContainer;
}  // namespace tessa

namespace tessa::ui {

// The rows of the domains pane, one per custom domain, in list order and
// keyed by the domain's id: a domain that stays keeps its row (and the row
// its models) while others come and go.
//
// | role               | type        | meaning                                            |
// |--------------------|-------------|----------------------------------------------------|
// | domainId           | string      | the domain's id                                    |
// | name               | string      | shown name: display name when set, else the name   |
// | status             | int         | CustomDomainStatus.Status (Pending without data)   |
// | verificationErrors | stringlist  | the backend's verification errors, in its order    |
// | deleteTitle        | string      | the deletion confirmation's title, naming it       |
// | domain             | var         | the Domain itself, for the row's models            |
class CustomDomainRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        DomainIdRole = Qt::UserRole + 1,
        NameRole,
        StatusRole,
        VerificationErrorsRole,
        DeleteTitleRole,
        DomainRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setDomains(const QList<Domain> &domains);

private:
    struct Row {
        QString key;
        Domain domain;
        friend bool operator==(const Row &a, const Row &b) { return a.domain == b.domain; }
    };
    template <typename R, typename M> friend void applyKeyedRows(M &, std::vector<R> &, std::vector<R>);

    std::vector<Row> rows_;
};

// The custom domains of the settings window's pane: the custom-domain
// service's list as it publishes it (re-read from the service on a later
// loop turn after each change), refreshing it on request, the failure of
// a refresh for the pane's alert, and whether adding a domain opens the
// set-up flow or, signed out, the sign-up sheet. It never changes the list
// itself: every change comes back through the service.
//
// Each opening of the set-up sheet gets a fresh flow (`setupViewModel`,
// kept until the next opening); when the flow closes, the sheet does and
// the list refreshes.
class CustomDomainListViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tessa::ui::CustomDomainRows *rows READ rows CONSTANT)
    Q_PROPERTY(bool showCreateDomainSheet READ showCreateDomainSheet WRITE setShowCreateDomainSheet NOTIFY
                   showCreateDomainSheetChanged)
    Q_PROPERTY(bool showSignUpSheet READ showSignUpSheet WRITE setShowSignUpSheet NOTIFY showSignUpSheetChanged)
    // True while any refresh runs.
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(tessa::ui::CustomDomainSetupViewModel *setupViewModel READ setupViewModel NOTIFY setupViewModelChanged)

public:
    // `dependencies` must outlive the model and its tasks.
    explicit CustomDomainListViewModel(DependencyContainer &dependencies = AppServices::container(),
                                       QObject *parent = nullptr);
    ~CustomDomainListViewModel() override;

    const QList<Domain> &domains() const { return domains_; }
    CustomDomainRows *rows() { return &rows_; }
    bool showCreateDomainSheet() const { return showCreateDomainSheet_; }
    void setShowCreateDomainSheet(bool show);
    bool showSignUpSheet() const { return showSignUpSheet_; }
    void setShowSignUpSheet(bool show);
    bool isRefreshing() const { return refreshes_ > 0; }
    CustomDomainSetupViewModel *setupViewModel() const { return setup_; }
    DependencyContainer &dependencies() const { return dependencies_; }

    // Signed out: the sign-up sheet; signed in: the set-up flow.
    Q_INVOKABLE void startDomainSetup();
    // Starts a refresh and returns at once.
    Q_INVOKABLE void refreshDomainsInPlace();
    // Never throws: a failure goes to `error`, the list stays as it was.
    QCoro::Task<> refreshDomains();

    // A new set-up flow, for the caller to own; closing it closes the
    // sheet and refreshes the list while this model lives.
    CustomDomainSetupViewModel *createDomainSetupViewModel();

    // A row's deletion model, owned by `row` and gone with it; `onDelete`
    // runs after each of its successful deletions for as long as the detail
    // model lives, and no longer.
    CustomDomainDetailViewModel *createDetailModel(QObject *row, std::function<void()> onDelete);
    Q_INVOKABLE tessa::ui::CustomDomainDetailViewModel *createDetailModel(QObject *row);

signals:
    void domainsChanged();
    void showCreateDomainSheetChanged();
    void showSignUpSheetChanged();
    void isRefreshingChanged();
    void setupViewModelChanged();

private:
    void setDomains(QList<Domain> domains);
    void setRefreshes(int count);

    DependencyContainer &dependencies_;
    // Kept so that the followed list outlives the subscription.
    std::shared_ptr<CustomDomainService> followed_;
    QList<Domain> domains_;
    CustomDomainRows rows_;
    bool showCreateDomainSheet_ = false;
    bool showSignUpSheet_ = false;
    int refreshes_ = 0;
    CustomDomainSetupViewModel *setup_ = nullptr;
};

}  // namespace tessa::ui

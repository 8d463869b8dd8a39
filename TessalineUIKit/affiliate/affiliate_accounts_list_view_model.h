#pragma once

#include "TessalineKit/account/affiliate_account.h"
#include "TessalineUIKit/affiliate/affiliate_account_configuration_view_model.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The affiliate accounts of the settings window: the stored accounts, each
// switched on or off or deleted through the repository, and the form's model
// while the form is open. The list follows what the repository stores, on a
// later turn of the event loop.
class AffiliateAccountsListViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    // Each {"id", "title", "subtitle", "details" and "status" (the subtitle
    // cut before the separator of its status), "merchant" (raw value),
    // "icon", "active"}, in stored order.
    Q_PROPERTY(QVariantList accounts READ accountEntries NOTIFY accountsChanged)
    Q_PROPERTY(tessa::ui::AffiliateAccountConfigurationViewModel *configurationViewModel READ configurationViewModel
                   NOTIFY configurationViewModelChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation WRITE setShowDeleteConfirmation NOTIFY
                   showDeleteConfirmationChanged)

public:
    // `dependencies` must outlive the model.
    explicit AffiliateAccountsListViewModel(DependencyContainer &dependencies = AppServices::container(),
                                            QObject *parent = nullptr);
    ~AffiliateAccountsListViewModel() override;

    const QList<AffiliateAccount> &accounts() const { return accounts_; }
    QVariantList accountEntries() const;
    AffiliateAccountConfigurationViewModel *configurationViewModel() const { return configuration_; }
    bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
    void setShowDeleteConfirmation(bool show);

    Q_INVOKABLE void didPressAddButton();
    void startEditing(const AffiliateAccount &account);
    void toggle(const AffiliateAccount &account);
    void remove(const AffiliateAccount &account);
    // By the account's id, for QML; an id no longer listed does nothing.
    Q_INVOKABLE void startEditing(const QString &accountID);
    Q_INVOKABLE void toggle(const QString &accountID);
    Q_INVOKABLE void remove(const QString &accountID);
    // The sheet's own dismissal.
    Q_INVOKABLE void dismissConfiguration();

    // The icon of a merchant's accounts.
    static QString merchantIcon(AffiliateMerchant merchant);

signals:
    void accountsChanged();
    void configurationViewModelChanged();
    void showDeleteConfirmationChanged();

private:
    void open(std::optional<AffiliateAccount> account);
    void setConfiguration(AffiliateAccountConfigurationViewModel *model);
    std::optional<AffiliateAccount> account(const QString &id) const;
    template <typename F> void change(F &&f);

    DependencyContainer &dependencies_;
    QList<AffiliateAccount> accounts_;
    AffiliateAccountConfigurationViewModel *configuration_ = nullptr;
    bool showDeleteConfirmation_ = false;
};

}  // namespace tessa::ui

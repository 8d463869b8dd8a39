#pragma once

#include "TessalineKit/account/affiliate_account.h"
#include "TessalineUIKit/design/error_alert_model.h"

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// What the affiliate account form holds for one account, new or edited, and
// its submission. The merchant is chosen only for a new account: an edited
// account keeps its merchant (the form shows it but does not offer a
// change). A token that is blank is never stored, whatever submits.
class AffiliateAccountConfigurationViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the affiliate account list model")
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // Index into merchantNames.
    Q_PROPERTY(int merchantIndex READ merchantIndex WRITE setMerchantIndex NOTIFY merchantChanged)
    Q_PROPERTY(QStringList merchantNames READ merchantNames CONSTANT)
    Q_PROPERTY(bool canChooseMerchant READ isAdding CONSTANT)
    Q_PROPERTY(QString tokenPlaceholder READ tokenPlaceholder NOTIFY merchantChanged)
    Q_PROPERTY(QString campaignPlaceholder READ campaignPlaceholder NOTIFY merchantChanged)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName NOTIFY accountNameChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(QString campaign READ campaign WRITE setCampaign NOTIFY campaignChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY tokenChanged)

public:
    AffiliateAccountConfigurationViewModel(std::optional<AffiliateAccount> editingAccount,
                                           DependencyContainer &dependencies, std::function<void()> cancel,
                                           QObject *parent = nullptr);

    const QUuid &id() const { return id_; }
    QString idText() const { return id_.toString(QUuid::WithoutBraces); }
    const std::optional<AffiliateAccount> &editingAccount() const { return editingAccount_; }
    bool isEditing() const { return editingAccount_.has_value(); }
    bool isAdding() const { return !isEditing(); }
    QString title() const;

    AffiliateMerchant merchant() const { return merchant_; }
    void setMerchant(AffiliateMerchant merchant);
    int merchantIndex() const;
    void setMerchantIndex(int index);
    static QStringList merchantNames();
    QString tokenPlaceholder() const { return merchant_.localizedTokenName(); }
    QString campaignPlaceholder() const { return merchant_.localizedCampaignName(); }

    QString accountName() const { return accountName_; }
    void setAccountName(const QString &text);
    QString token() const { return token_; }
    void setToken(const QString &text);
    QString campaign() const { return campaign_; }
    void setCampaign(const QString &text);

    // The token is not blank.
    bool canSubmit() const;

    // Stores the account and closes the form; nothing while the token is
    // blank. A storage failure is shown and the form stays open.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

    // Empty after trimming white space and line breaks: stored as absent.
    static std::optional<QString> nonBlank(const QString &text);

signals:
    void merchantChanged();
    void accountNameChanged();
    void tokenChanged();
    void campaignChanged();

private:
    QUuid id_ = QUuid::createUuid();
    std::optional<AffiliateAccount> editingAccount_;
    DependencyContainer &dependencies_;
    std::function<void()> cancel_;
    AffiliateMerchant merchant_ = AffiliateMerchant::apple;
    QString accountName_;
    QString token_;
    QString campaign_;
};

}  // namespace tessa::ui

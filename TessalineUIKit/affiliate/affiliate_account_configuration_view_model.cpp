#include "TessalineUIKit/affiliate/affiliate_account_configuration_view_model.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"

namespace tessa::ui {

AffiliateAccountConfigurationViewModel::AffiliateAccountConfigurationViewModel(
    std::optional<AffiliateAccount> editingAccount, DependencyContainer &dependencies, std::function<void()> cancel,
    QObject *parent)
    : ErrorAlertModel(parent),
      editingAccount_(std::move(editingAccount)),
      dependencies_(dependencies),
      cancel_(std::move(cancel)) {
    if (editingAccount_) {
        merchant_ = editingAccount_->merchant();
        accountName_ = editingAccount_->name().value_or(QString());
        token_ = editingAccount_->token();
        campaign_ = editingAccount_->campaign().value_or(QString());
    }
}

QString AffiliateAccountConfigurationViewModel::title() const {
    return localized(isEditing() ? QStringLiteral("settings.affiliate.configuration.title.edit")
                                 : QStringLiteral("settings.affiliate.configuration.title"));
}

void AffiliateAccountConfigurationViewModel::setMerchant(AffiliateMerchant merchant) {
    // An edited account keeps its merchant: a change here would be lost.
    if (isEditing() || merchant == merchant_) return;
    merchant_ = merchant;
    emit merchantChanged();
}

int AffiliateAccountConfigurationViewModel::merchantIndex() const {
    return int(AffiliateMerchant::allCases().indexOf(merchant_));
}

void AffiliateAccountConfigurationViewModel::setMerchantIndex(int index) {
    const QList<AffiliateMerchant> all = AffiliateMerchant::allCases();
    if (index < 0 || index >= all.size()) return;
    setMerchant(all.at(index));
}

QStringList AffiliateAccountConfigurationViewModel::merchantNames() {
    QStringList names;
    for (const AffiliateMerchant &merchant : AffiliateMerchant::allCases()) names << merchant.name();
    return names;
}

void AffiliateAccountConfigurationViewModel::setAccountName(const QString &text) {
    if (text == accountName_) return;
    accountName_ = text;
    emit accountNameChanged();
}

void AffiliateAccountConfigurationViewModel::setToken(const QString &text) {
    if (text == token_) return;
    token_ = text;
    emit tokenChanged();
}

void AffiliateAccountConfigurationViewModel::setCampaign(const QString &text) {
    if (text == campaign_) return;
    campaign_ = text;
    emit campaignChanged();
}

bool AffiliateAccountConfigurationViewModel::canSubmit() const { return nonBlank(token_).has_value(); }

std::optional<QString> AffiliateAccountConfigurationViewModel::nonBlank(const QString &text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

void AffiliateAccountConfigurationViewModel::submit() {
    // An account with an empty tag would rewrite store links with nothing.
    if (!canSubmit()) return;
    AffiliateRepository &repository = *dependencies_.affiliateRepository();
    try {
        if (!editingAccount_) {
            Analytics::track(QStringLiteral("create_affiliate_account"),
                             {{QStringLiteral("merchant"), merchant_.rawValue()}});
            repository.addAccount(
                AffiliateAccount(merchant_, true, nonBlank(accountName_), token_, nonBlank(campaign_)));
        } else {
            AffiliateAccount account = *editingAccount_;
            account.setName(nonBlank(accountName_));
            account.setToken(token_);
            account.setCampaign(nonBlank(campaign_));
            repository.updateAccount(account);
        }
    } catch (const LocalizedError &failure) {
        setError(QVariant::fromValue(AnyLocalizedError::from(failure)));
        return;
    }
    cancel();
}

void AffiliateAccountConfigurationViewModel::cancel() {
    if (cancel_) cancel_();
}

}  // namespace tessa::ui

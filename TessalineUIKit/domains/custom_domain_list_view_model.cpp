/*
 * Keeps the domains pane in step with the custom-domain service and feeds its rows to QML. A
 * refresh only asks the service to reload; a changed list comes back through the publisher
 * subscription, where setDomains() compares it and passes it to the row model. Opening the set-up
 * sheet builds a new flow whose closing callback hides the sheet and starts a refresh. A counter
 * keeps the refreshing state on until the last of several overlapping refreshes ends.
 */
#include "TessalineUIKit/domains/custom_domain_list_view_model.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "TessalineUIKit/design/keyed_rows.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/domains/custom_domain_status.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>

namespace tessa::ui {

Q_LOGGING_CATEGORY(lcCustomDomainList, "tessaline.domains")

int CustomDomainRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CustomDomainRows::data(const QModelIndex &index, int role) const {
    // Refuses invalid indexes, rows out of range and children of a row, which is what makes the
    // unchecked vector access below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Domain &domain = rows_[std::size_t(index.row())].domain;
    switch (role) {
    case DomainIdRole: return domain.id();
    case NameRole: return domain.description();
    case StatusRole: return int(CustomDomainStatus::of(domain));
    case VerificationErrorsRole:
        // Without metadata the role still yields a string list, an empty one, so delegates need no
        // case for a missing value.
        return domain.customMetadata() ? domain.customMetadata()->verificationErrors() : QStringList();
    case DeleteTitleRole:
        return localizedFormat(QStringLiteral("settings.custom-domains.delete-dialog.title"), {domain.description()});
    case DomainRole: return QVariant::fromValue(domain);
    default: return {};
    }
}

QHash<int, QByteArray> CustomDomainRows::roleNames() const {
    return {{DomainIdRole, "domainId"},       {NameRole, "name"},
            {StatusRole, "status"},           {VerificationErrorsRole, "verificationErrors"},
            {DeleteTitleRole, "deleteTitle"}, {DomainRole, "domain"}};
}

// Builds the complete new row list first and leaves both rows_ and the model's change
// notifications to applyKeyedRows(), which gets the model, the current rows and the new ones.
void CustomDomainRows::setDomains(const QList<Domain> &domains) {
    std::vector<Row> next;
    next.reserve(std::size_t(domains.size()));
    RowKeys keys;
    for (const Domain &domain : domains) next.push_back(Row{keys.next(domain.id()), domain});
    applyKeyedRows(*this, rows_, std::move(next));
}

CustomDomainListViewModel::CustomDomainListViewModel(DependencyContainer &dependencies, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies), followed_(customDomainService(dependencies)) {
    // Without a service the model starts empty and follows no list.
    if (!followed_) return;
    // The subscription below delivers later values only, so the present list has to be read here.
    setDomains(followed_->customDomains());
    // The published value is the whole domain list: the custom ones are
    // read from the service when the change arrives.
    subscribeToLaterValues(followed_->customDomainsPublisher(), this, [this](const QList<Domain> &) {
        // Looks the service up again instead of using followed_, so that the pane empties when the
        // container no longer has one.
        const std::shared_ptr<CustomDomainService> current = customDomainService(dependencies_);
        setDomains(current ? current->customDomains() : QList<Domain>());
    });
}

CustomDomainListViewModel::~CustomDomainListViewModel() = default;

void CustomDomainListViewModel::setDomains(QList<Domain> domains) {
    // The publisher also fires for changes outside the custom domains; an equal list ends here
    // without touching rows or sending a signal.
    if (domains == domains_) return;
    domains_ = std::move(domains);
    // The rows are updated before the signal, so a slot of domainsChanged() sees domains() and
    // rows() agree.
    rows_.setDomains(domains_);
    emit domainsChanged();
}

void CustomDomainListViewModel::setShowCreateDomainSheet(bool show) {
    if (show == showCreateDomainSheet_) return;
    // Only an opening replaces the flow. Closing leaves setup_ alive, which matters because the
    // flow's own callback closes the sheet and must not destroy its caller.
    if (show) {
        CustomDomainSetupViewModel *old = setup_;
        setup_ = createDomainSetupViewModel();
        setup_->setParent(this);
        // Announced before the sheet's flag changes, so whatever opens the sheet on that flag
        // already finds the new flow.
        emit setupViewModelChanged();
        // Its sheet's page may still be going.
        if (old) old->deleteLater();
    }
    showCreateDomainSheet_ = show;
    emit showCreateDomainSheetChanged();
}

void CustomDomainListViewModel::setShowSignUpSheet(bool show) {
    if (show == showSignUpSheet_) return;
    showSignUpSheet_ = show;
    emit showSignUpSheetChanged();
}

void CustomDomainListViewModel::setRefreshes(int count) {
    const bool was = isRefreshing();
    refreshes_ = count;
    // A second refresh takes the count from 1 to 2 without a signal; only leaving or reaching zero
    // is announced.
    if (was != isRefreshing()) emit isRefreshingChanged();
}

void CustomDomainListViewModel::startDomainSetup() {
    const auto &auth = dependencies_.authRepository();
    // A missing auth repository is treated like a missing account and leads to the sign-up sheet.
    if (auth && auth->account())
        setShowCreateDomainSheet(true);
    else
        setShowSignUpSheet(true);
}

void CustomDomainListViewModel::refreshDomainsInPlace() { spawn(refreshDomains(), this, "custom-domain refresh"); }

QCoro::Task<> CustomDomainListViewModel::refreshDomains() {
    // The model may be gone when the service call returns, so members are reached through this
    // pointer after the await.
    QPointer<CustomDomainListViewModel> self(this);
    setRefreshes(refreshes_ + 1);
    try {
        // Signed out the service has nothing to refresh and says so by
        // doing nothing.
        if (const std::shared_ptr<CustomDomainService> current = customDomainService(dependencies_))
            co_await current->refreshDomains();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qCWarning(lcCustomDomainList).noquote()
            << "Refreshing the custom domains failed:" << describeException(failure);
        if (self) self->setError(QVariant::fromValue(AnyLocalizedError::describing(failure)));
    }
    // Runs after success, failure and a missing service alike, so the counter returns to zero once
    // no refresh is left.
    if (self) self->setRefreshes(self->refreshes_ - 1);
}

CustomDomainSetupViewModel *CustomDomainListViewModel::createDomainSetupViewModel() {
    QPointer<CustomDomainListViewModel> self(this);
    // The callback holds a guarded pointer because the caller may keep the flow longer than this
    // model lives. It is tested before each call, since hiding the sheet runs slots that could
    // destroy the model.
    auto *setup = new CustomDomainSetupViewModel(dependencies_, [self] {
        if (self) self->setShowCreateDomainSheet(false);
        if (self) self->refreshDomainsInPlace();
    });
    // Keeps the QML garbage collector from deleting the flow. No parent is set here, so the caller
    // must set one, as setShowCreateDomainSheet() does, or delete the flow itself.
    QQmlEngine::setObjectOwnership(setup, QQmlEngine::CppOwnership);
    return setup;
}

CustomDomainDetailViewModel *CustomDomainListViewModel::createDetailModel(QObject *row,
                                                                          std::function<void()> onDelete) {
    auto *detail = new CustomDomainDetailViewModel(dependencies_, row);
    // The row owns it, also when QML asked for it.
    QQmlEngine::setObjectOwnership(detail, QQmlEngine::CppOwnership);
    // The subscription ends with the detail model (or with this list), so
    // rows that come and go leave nothing behind.
    if (onDelete) connect(detail, &CustomDomainDetailViewModel::deleted, this, std::move(onDelete));
    return detail;
}

// The form QML can call: the empty function means that no handler is connected to deleted().
CustomDomainDetailViewModel *CustomDomainListViewModel::createDetailModel(QObject *row) {
    return createDetailModel(row, {});
}

}  // namespace tessa::ui

/*
 * Runs custom-domain deletions as coroutines and reports them through signals and the inherited
 * error. Both deleteDomain() overloads end in the same task: the QVariant one unwraps its value
 * first, the Domain one records the event and spawns. A counter rather than a flag tracks the
 * running tasks, so overlapping deletions keep the busy state on until the last one ends.
 */
#include "TessalineUIKit/domains/custom_domain_detail_view_model.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tessa::ui {

Q_LOGGING_CATEGORY(lcCustomDomainDetail, "tessaline.domains")

CustomDomainDetailViewModel::CustomDomainDetailViewModel(DependencyContainer &dependencies, QObject *parent)
    : ErrorAlertModel(parent), dependencies_(dependencies) {}

CustomDomainDetailViewModel::~CustomDomainDetailViewModel() = default;

void CustomDomainDetailViewModel::setDeletions(int count) {
    const bool was = isDeletingDomain();
    deletions_ = count;
    // Two overlapping deletions take the count through 0, 1, 2, 1, 0, and the signal goes out
    // twice: at the first step and at the last.
    if (was != isDeletingDomain()) emit isDeletingDomainChanged();
}

void CustomDomainDetailViewModel::deleteDomain(const Domain &domain) {
    Analytics::track(QStringLiteral("delete_custom_domain"));
    spawn(deleteDomainTask(domain), this, "custom-domain deletion");
}

std::optional<Domain> domainFromVariant(const QVariant &value) {
    // The type must match exactly, with no conversion; the cast below relies on it.
    if (value.metaType() != QMetaType::fromType<Domain>()) return std::nullopt;
    return *static_cast<const Domain *>(value.constData());
}

void CustomDomainDetailViewModel::deleteDomain(const QVariant &domain) {
    if (const std::optional<Domain> d = domainFromVariant(domain)) deleteDomain(*d);
}

QCoro::Task<> CustomDomainDetailViewModel::deleteDomainTask(Domain domain) {
    // The model may be destroyed while the service call is awaited, so the code after it goes
    // through this guarded pointer.
    QPointer<CustomDomainDetailViewModel> self(this);
    setDeletions(deletions_ + 1);
    try {
        const std::shared_ptr<CustomDomainService> service = customDomainService(dependencies_);
        if (!service) throw GenericError();
        co_await service->deleteDomain(domain);
        if (!self) co_return;
        emit self->deleted();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qCWarning(lcCustomDomainDetail).noquote() << "Deleting a custom domain failed:" << describeException(failure);
        // Without a text of its own the generic one: a silent failure looks
        // like a deletion that was never asked for.
        if (self) self->setError(QVariant::fromValue(AnyLocalizedError::describing(failure)));
    }
    // Success and failure both arrive here, which balances the increment above. The pointer is
    // tested again because a slot of deleted() may have destroyed the model.
    if (self) self->setDeletions(self->deletions_ - 1);
}

}  // namespace tessa::ui

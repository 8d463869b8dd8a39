#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The Domain a row hands to QML and gets back (Domain has no empty value,
// so QVariant::value() does not apply); none for anything else.
std::optional<Domain> domainFromVariant(const QVariant &value);

// Deletes custom domains on behalf of one row of the domains pane. It holds
// no domain: each deletion is given one. The custom-domain service drops a
// deleted domain from its list, which the list follows; this model only
// says that a deletion runs, announces each success with `deleted()` (while
// `isDeletingDomain` is still true) and keeps the last failure in `error`
// for the row's alert, so a refused deletion is never mistaken for an
// ignored click. A new deletion does not clear an earlier failure.
class CustomDomainDetailViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    // True while any deletion started here runs.
    Q_PROPERTY(bool isDeletingDomain READ isDeletingDomain NOTIFY isDeletingDomainChanged)

public:
    // `dependencies` must outlive the model and its deletions.
    explicit CustomDomainDetailViewModel(DependencyContainer &dependencies = AppServices::container(),
                                         QObject *parent = nullptr);
    ~CustomDomainDetailViewModel() override;

    bool isDeletingDomain() const { return deletions_ > 0; }

    // Records the usage event, then deletes in a task; returns at once.
    void deleteDomain(const Domain &domain);
    // For QML: a row's `domain`; anything else does nothing.
    Q_INVOKABLE void deleteDomain(const QVariant &domain);
    // The deletion itself, awaitable for tests (no usage event).
    QCoro::Task<> deleteDomainTask(Domain domain);

signals:
    void isDeletingDomainChanged();
    // One per successful deletion.
    void deleted();

private:
    void setDeletions(int count);

    DependencyContainer &dependencies_;
    int deletions_ = 0;
};

}  // namespace tessa::ui

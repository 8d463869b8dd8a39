#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/link_opener.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The DNS records a custom domain needs, as the DNS records screen shows
// them: one card per record, in the backend's order, each with its type,
// name ("@" for the domain itself), value and time to live, every value with
// its own copy button. A copy puts the value on the clipboard and shows that
// button's check mark for a second on the clock of the app's stores; each
// press schedules its own reset.
//
// C++ owners pass the domain; QML owners name it by `domainID`:
//   CustomDomainDNSViewModel { domainID: row.id }
class CustomDomainDNSViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The domain among the service's custom domains.
    Q_PROPERTY(QString domainID READ domainID WRITE setDomainID NOTIFY domainChanged)
    // The display name, else the name.
    Q_PROPERTY(QString title READ title NOTIFY domainChanged)
    // Each {"key" (the card's position: two records of one type are two
    // cards), "title", "rows": [{"key", "title", "value"}]}.
    Q_PROPERTY(QVariantList records READ records NOTIFY domainChanged)
    // Empty when the first record names a subdomain (its host is then clear).
    Q_PROPERTY(QString hostDisclaimer READ hostDisclaimer NOTIFY domainChanged)
    // The row keys whose check mark shows.
    Q_PROPERTY(QStringList confirmedCopies READ confirmedCopies NOTIFY confirmedCopiesChanged)
    // The custom-domain guide; unopened when no browser took it.
    Q_PROPERTY(tessa::ui::LinkOpener *helpLink READ helpLink CONSTANT)

public:
    static constexpr Clock::Duration copyConfirmationDuration{1000};
    // Every record is published with this time to live.
    static constexpr auto recordTTL = "86400";

    // `dependencies` must outlive the model.
    explicit CustomDomainDNSViewModel(std::optional<Domain> domain = std::nullopt,
                                      DependencyContainer &dependencies = AppServices::container(),
                                      QObject *parent = nullptr);

    const std::optional<Domain> &domain() const { return domain_; }
    QString domainID() const { return domain_ ? domain_->id() : QString(); }
    void setDomainID(const QString &id);
    QString title() const { return domain_ ? domain_->description() : QString(); }
    QVariantList records() const;
    QString hostDisclaimer() const;
    QStringList confirmedCopies() const { return confirmedCopies_; }

    // Copies the value of a row (its key from `records`) and confirms it.
    Q_INVOKABLE void copy(const QString &rowKey);
    // The custom-domain guide in the browser.
    Q_INVOKABLE void openHelp();
    LinkOpener *helpLink() const { return helpLink_; }
    // The screen came into view.
    Q_INVOKABLE void onAppear();

signals:
    void domainChanged();
    void confirmedCopiesChanged();

private:
    std::optional<QString> rowValue(const QString &rowKey) const;

    DependencyContainer &dependencies_;
    Clock &clock_;
    std::optional<Domain> domain_;
    QStringList confirmedCopies_;
    LinkOpener *helpLink_;
};

}  // namespace tessa::ui

#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/domains/custom_domain_dns_view_model.h"
#include "TessalineUIKit/domains/custom_domain_redirect_view_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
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

// A step pushed after the set-up flow's first one (the domain entry).
struct CustomDomainSetupStep {
    enum class Kind { subdomain, dnsSetup, redirect };

    Kind kind;
    // The created domain, for dnsSetup and redirect.
    std::optional<Domain> domain;

    friend bool operator==(const CustomDomainSetupStep &, const CustomDomainSetupStep &) = default;
};

// The flow that adds a custom domain, one page per step:
//   domain entry -> (a website's domain: subdomain entry) -> DNS records
//   -> redirect -> closed.
// It holds the typed names and the chosen usage, validates and normalises
// them (CustomDomainNames), creates the domain on the custom-domain service
// (one creation at a time) and moves on to its DNS records; a failure is
// shown in `error` and the step stays. The DNS step cannot be left
// backwards: the domain exists from then on.
//
// The flow ends only through close(): it refreshes the service's domains in
// the background and runs the opener's close action, then emits closed().
class CustomDomainSetupViewModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged)
    Q_PROPERTY(QString subdomain READ subdomain WRITE setSubdomain NOTIFY subdomainChanged)
    Q_PROPERTY(Usage usage READ usage NOTIFY usageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The pages below the domain entry, as Page values (ints), first to last.
    Q_PROPERTY(QVariantList path READ path NOTIFY navigationPathChanged)
    Q_PROPERTY(Page currentPage READ currentPage NOTIFY navigationPathChanged)
    // The presenter may let a click outside close the flow (not once the
    // domain exists).
    Q_PROPERTY(bool allowsInteractiveDismissal READ allowsInteractiveDismissal NOTIFY navigationPathChanged)
    Q_PROPERTY(bool canContinueDomain READ canContinueDomain NOTIFY canContinueChanged)
    Q_PROPERTY(bool canContinueSubdomain READ canContinueSubdomain NOTIFY canContinueChanged)
    // The domain entry's Continue shows progress (it creates the domain).
    Q_PROPERTY(bool showsDomainProgress READ showsDomainProgress NOTIFY canContinueChanged)
    // The subdomain step's texts: its message and the host after the field.
    Q_PROPERTY(QString subdomainMessage READ subdomainMessage NOTIFY domainChanged)
    Q_PROPERTY(QString subdomainSuffix READ subdomainSuffix NOTIFY domainChanged)
    // The models of the DNS and redirect steps, once the domain exists.
    Q_PROPERTY(tessa::ui::CustomDomainDNSViewModel *dnsViewModel READ dnsViewModel NOTIFY navigationPathChanged)
    Q_PROPERTY(
        tessa::ui::CustomDomainRedirectViewModel *redirectViewModel READ redirectViewModel NOTIFY navigationPathChanged)

public:
    enum class Usage { None, Unused, Website };
    Q_ENUM(Usage)
    enum class Page { DomainEntry, Subdomain, DnsSetup, Redirect };
    Q_ENUM(Page)

    // `dependencies` must outlive the model; `closeAction` may be empty (a
    // QML opener follows closed()).
    explicit CustomDomainSetupViewModel(DependencyContainer &dependencies = AppServices::container(),
                                        std::function<void()> closeAction = {}, QObject *parent = nullptr);

    QString domain() const { return domain_; }
    void setDomain(const QString &text);
    QString subdomain() const { return subdomain_; }
    void setSubdomain(const QString &text);
    Usage usage() const { return usage_; }
    bool isLoading() const { return isLoading_; }
    const QList<CustomDomainSetupStep> &navigationPath() const { return navigationPath_; }
    QVariantList path() const;
    Page currentPage() const;
    bool allowsInteractiveDismissal() const;
    bool canContinueDomain() const;
    bool canContinueSubdomain() const;
    bool showsDomainProgress() const { return usage_ == Usage::Unused && isLoading_; }
    QString subdomainMessage() const;
    QString subdomainSuffix() const;
    CustomDomainDNSViewModel *dnsViewModel() const { return dns_; }
    CustomDomainRedirectViewModel *redirectViewModel() const { return redirect_; }
    // The name to create: the subdomain (for a website's domain) and the
    // domain, normalised; none while they are not valid.
    std::optional<QString> fullName() const;

    // The screens came on screen.
    Q_INVOKABLE void onAppear();
    // A usage option was pressed (also the one already chosen).
    Q_INVOKABLE void selectUsage(tessa::ui::CustomDomainSetupViewModel::Usage usage);
    // Replaces the typed domain by the host it stands for, when it is one.
    Q_INVOKABLE void normalizeDomain();
    // The domain entry's Continue: an unused domain is created, a website's
    // domain goes on to the subdomain.
    Q_INVOKABLE void continueFromDomain();
    // Creates the full name when it is valid; nothing while one is created.
    Q_INVOKABLE void createDomain();
    // The DNS step's Continue: the redirect of the same domain.
    Q_INVOKABLE void continueFromDns();
    // The redirect step's Done: saves the redirect, then closes the flow.
    Q_INVOKABLE void finish();
    // Back from the subdomain or the redirect step; nothing elsewhere.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void close();

signals:
    void domainChanged();
    void subdomainChanged();
    void usageChanged();
    void isLoadingChanged();
    void navigationPathChanged();
    void canContinueChanged();
    void closed();

private:
    static QCoro::Task<> runCreation(QPointer<CustomDomainSetupViewModel> self,
                                     std::shared_ptr<CustomDomainService> service, QString name);
    void push(CustomDomainSetupStep step);
    void setLoading(bool loading);

    DependencyContainer &dependencies_;
    std::function<void()> closeAction_;
    QString domain_;
    QString subdomain_;
    Usage usage_ = Usage::None;
    bool isLoading_ = false;
    QList<CustomDomainSetupStep> navigationPath_;
    CustomDomainDNSViewModel *dns_ = nullptr;
    CustomDomainRedirectViewModel *redirect_ = nullptr;
};

}  // namespace tessa::ui

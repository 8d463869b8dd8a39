#pragma once

// The backend client first: its hashing helpers must not see the core
// library's qHash overloads, which would hide Qt's.
#include "api/client/client.h"
#include "api/schemas/domain_schemas.h"

#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/services/custom_domain_service.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/shortener_service_cache.h"
#include "platform/clock/clock.h"

#include <QPointer>

namespace tessa {

// The shortener service of the product's own link service (the backend
// reached through api::Client), with its custom-domain operations.
//
// Lists start from the "tessaline" cache and every assignment is published,
// then written whole to the cache. Each value of authState's isAuthenticated
// (the current one at construction, then every change) refreshes the domains
// and, after them, the history, 0.1 s later. Refreshes run under
// refreshWithRetry and follow the sign-in state: signed in, they fetch;
// signed out without credentials, they reset (default domain list, empty
// history and tags); signed out with credentials (an account not loaded
// yet), they leave the lists alone.
//
// Every other operation needs the signed-in state (createLink only needs
// credentials) and fails with GenericError without calling the backend when
// it does not hold. Documented error answers become the errors of
// backendError(); undocumented ones are logged and end in GenericError.
//
// `authState` and `clock` must outlive the service.
class TessalineService final : public ShortenerService, public CustomDomainService {
    Q_OBJECT
public:
    TessalineService(AuthState *authState, api::Client client, Clock *clock = &Clock::system(),
                     QObject *parent = nullptr);
    ~TessalineService() override;

    QString id() const override;
    QString name() const override;
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    // History and tags from one backend answer.
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;

    // Does not change the history.
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    // Puts the new link first in the history. Sends the domain's name.
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    // Replaces every history entry with that id.
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    // Removes every history entry with that id.
    QCoro::Task<> deleteLink(QString linkID) override;

    QList<Domain> customDomains() const override;
    Publisher<QList<Domain>> &customDomainsPublisher() override { return domainsPublisher(); }
    // Polls the backend until the domain is ready, at most five times over
    // about 25 s, then puts it in the domain list (replacing an entry with
    // its id that a refresh brought in meanwhile).
    QCoro::Task<Domain> createDomain(QString name) override;
    QCoro::Task<Domain> updateDomain(Domain domain, QString redirectURL) override;
    QCoro::Task<> deleteDomain(Domain domain) override;

private:
    enum class RefreshGate { fetch, reset, keep };
    RefreshGate refreshGate() const;
    bool isAuthenticated() const;
    bool hasCredentials() const;
    void requireSignedIn() const;

    void startSignInHandling();
    static QCoro::Task<> handleSignInValue(QPointer<TessalineService> self);

    // Publish, then write through to the cache.
    void assignDomains(QList<Domain> domains);
    void assignHistory(QList<ShortLink> history);
    void assignTags(QList<Tag> tags);
    // Replaces the entry with the domain's id, else appends.
    void putDomain(const Domain &domain);

    static QCoro::Task<Domain> waitForDomain(QPointer<TessalineService> self, api::Client client, Clock *clock,
                                             api::schemas::DomainResponseDTO answer);

    QPointer<AuthState> authState_;
    api::Client client_;
    Clock *clock_;
    ShortenerServiceCache cache_;
    AnalyticsSupport analyticsSupport_;
};

}  // namespace tessa

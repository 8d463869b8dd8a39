#include "TessalineKit/services/tinycc/tinycc_account_service.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_error.h"
#include "TessalineKit/services/tinycc/tinycc_service_steps.h"

#include <QPointer>

namespace tessa {

TinyccAccountService::TinyccAccountService(Account account, bool displayUsername,
                                           const TinyccServiceEnvironment &environment, TinyccAPI api, QObject *parent)
    : ShortenerService(parent),
      account_(std::move(account)),
      displayUsername_(displayUsername),
      environment_(environment),
      api_(std::move(api)),
      cache_(account_.id) {
    if (environment_.baseAddress) api_.baseAddress = *environment_.baseAddress;
    seedHistory(cache_.historyCache());
}

QList<ShortLink> TinyccAccountService::linksOf(const QList<tinycc_wire::TinyccURL> &urls) const {
    return tinycc_detail::linksOf(urls, [this](const auto &url) { return link(url); });
}

ShortLink TinyccAccountService::checkedLink(const ShortenURLResponse &reply) const {
    return tinycc_detail::checkedLink(
        reply, [this](const auto &url) { return link(url); }, account_.logCategory, account_.host);
}

void TinyccAccountService::assignHistory(QList<ShortLink> history) {
    cache_.historyCache().setValue(history);
    setHistory(std::move(history));
}

QCoro::Task<> TinyccAccountService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<> TinyccAccountService::reloadHistory() {
    QPointer<TinyccAccountService> self(this);
    if (tinycc_detail::isFresh(cache_.historyRefreshCache().value(), environment_.now(),
                               account_.historyRefreshInterval)) {
        o11y::logEvent(account_.logCategory, QStringLiteral("Skipping history refresh for ") + account_.user);
        co_return;
    }
    o11y::logEvent(account_.logCategory, QStringLiteral("Refreshing history for ") + account_.historySubject);
    const QList<tinycc_wire::TinyccURL> urls = co_await readURLs(QStringLiteral("urls"));
    if (!self) co_return;
    assignHistory(linksOf(urls));
    cache_.historyRefreshCache().setValue(environment_.now());
}

QCoro::Task<QList<ShortLink>> TinyccAccountService::searchLink(QString query, QList<Tag>) {
    QPointer<TinyccAccountService> self(this);
    o11y::logEvent(account_.logCategory, QStringLiteral("Searching for links in history for ") + account_.user);
    const QList<tinycc_wire::TinyccURL> urls =
        co_await readURLs(QStringLiteral("urls?search=") + tinyccEncodedComponent(query));
    if (!self) co_return QList<ShortLink>();
    co_return linksOf(urls);
}

QCoro::Task<ShortLink> TinyccAccountService::createLink(CreateLinkRequest request) {
    QPointer<TinyccAccountService> self(this);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{request.slug(), request.destinationURL()}}};
    const auto reply = co_await call<ShortenURLResponse>(QStringLiteral("urls"), "POST", body.toJson());
    if (!self) throw GenericError();
    ShortLink created = checkedLink(reply);
    QList<ShortLink> history = settledHistory();
    history.prepend(created);
    assignHistory(std::move(history));
    co_return ShortLink(created);
}

QCoro::Task<ShortLink> TinyccAccountService::updateLink(QString linkID, QString destinationURL, QStringList) {
    QPointer<TinyccAccountService> self(this);
    const ShortLink found = tinycc_detail::linkInHistory(settledHistory(), linkID);
    ShortenURLRequest body{{ShortenURLRequest::TinyccURL{std::nullopt, destinationURL}}};
    const auto reply = co_await call<ShortenURLResponse>(QStringLiteral("urls/") + tinyccEncodedComponent(found.slug()),
                                                         "PATCH", body.toJson());
    if (!self) throw GenericError();
    ShortLink updated = checkedLink(reply);
    assignHistory(tinycc_detail::withLinkReplaced(settledHistory(), linkID, updated));
    co_return ShortLink(updated);
}

QCoro::Task<> TinyccAccountService::deleteLink(QString) {
    return fail<void>(std::make_exception_ptr(TinyccUnsupportedOperationError(name())));
}

}  // namespace tessa

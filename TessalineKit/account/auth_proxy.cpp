#include "TessalineKit/account/auth_proxy.h"

namespace tessa {

QCoro::Task<QString> AuthProxy::getToken() {
    QPointer<AuthRepository> repository = repository_;
    return inFlight_.get([repository] { return fetchToken(repository); });
}

QCoro::Task<QString> AuthProxy::fetchToken(QPointer<AuthRepository> repository) {
    if (!repository) throw AuthError(AuthError::noSession);
    co_return co_await repository->getToken();
}

}  // namespace tessa

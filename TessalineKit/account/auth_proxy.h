#pragma once

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/async/shared_task.h"

#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

namespace tessa {

// The one way the network layer reads the session token: callers that ask
// while a read is under way share it, so concurrent requests make one token
// fetch. Fails with AuthError::noSession once the repository is gone.
class AuthProxy {
public:
    explicit AuthProxy(AuthRepository *repository) : repository_(repository) {}

    QCoro::Task<QString> getToken();

private:
    static QCoro::Task<QString> fetchToken(QPointer<AuthRepository> repository);

    QPointer<AuthRepository> repository_;
    SharedTask<QString> inFlight_;
};

}  // namespace tessa

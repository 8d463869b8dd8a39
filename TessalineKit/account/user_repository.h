#pragma once

#include "api/client/client.h"

#include <QUrl>
#include <QCoro/QCoroTask>

namespace tessa {

// The signed-in user's things at the link service that are not links.
class UserRepository {
public:
    virtual ~UserRepository() = default;

    // The address of the user's account portal, handed out by the backend on
    // request. Throws the backend's error when it refuses, GenericError when
    // its answer holds no usable address.
    virtual QCoro::Task<QUrl> getAccountPortalURL() = 0;
};

// Over the link service's backend client (which sends the session token).
// An address the backend hands out must be an absolute http(s) address; an
// undocumented answer is logged and becomes GenericError.
class UserRepositoryImplementation : public UserRepository {
public:
    explicit UserRepositoryImplementation(api::Client client) : client_(std::move(client)) {}

    QCoro::Task<QUrl> getAccountPortalURL() override;

private:
    api::Client client_;
};

}  // namespace tessa

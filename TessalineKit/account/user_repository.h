#pragma once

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

}  // namespace tessa

#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/localized_error.h"

#include <QString>

#include <exception>

namespace tessa {

class ServiceRepository;

// The link service makes links only for a signed-in account. A GenericError
// to every caller that handles those; its text says what to do instead.
class SignInRequiredError : public GenericError {
public:
    QString errorDescription() const override;
};

// The name of the service that owns `domain`, as the user knows it; the
// domain's own name when no service owns it.
QString shorteningServiceName(const ServiceRepository *services, const Domain &domain);

// What the user reads when shortening on `serviceName` failed: the service's
// name and that the address was not shortened. An unreachable service says
// so in those words; an error the user can act on (sign in first) keeps its
// own text; any other says what the service answered.
QString shorteningFailureText(const std::exception_ptr &error, const QString &serviceName);

}  // namespace tessa

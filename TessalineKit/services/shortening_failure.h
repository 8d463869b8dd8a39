#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/short_link.h"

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

// The link was made but could not be kept in its service's history (the
// stored history cannot be read). Shown as `reason`, the storage problem:
// the address was shortened, and the link is here to copy.
class LinkNotStoredError : public LocalizedError {
public:
    LinkNotStoredError(ShortLink link, std::exception_ptr reason);

    const ShortLink &link() const { return link_; }
    const std::exception_ptr &reason() const { return reason_; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;
    QString localizedDescription() const override;
    // The description and, after it, the recovery suggestion: one text for
    // a tooltip or an error line.
    QString text() const;

private:
    ShortLink link_;
    std::exception_ptr reason_;
};

// The name of the service that owns `domain`, as the user knows it; the
// domain's own name when no service owns it.
QString shorteningServiceName(const ServiceRepository *services, const Domain &domain);

// What the user reads when shortening on `serviceName` failed: the service's
// name and that the address was not shortened. An unreachable service says
// so in those words, one whose answer was too large, did not read or came
// too slowly says that; an error the user can act on (sign in first) keeps its
// own text; any other says what the service answered.
QString shorteningFailureText(const std::exception_ptr &error, const QString &serviceName);

}  // namespace tessa

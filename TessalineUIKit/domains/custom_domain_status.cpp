/*
 * Reduces a domain's state to what a badge shows: the of() overloads turn a domain or its metadata
 * status into a Status, and textKey() and colorName() map that to a string key and a colour name.
 */
#include "TessalineUIKit/domains/custom_domain_status.h"

namespace tessa::ui {

CustomDomainStatus::Status CustomDomainStatus::of(CustomDomainMetadata::Status status) {
    switch (status) {
    case CustomDomainMetadata::Status::active: return Active;
    case CustomDomainMetadata::Status::pending: return Pending;
    case CustomDomainMetadata::Status::blocked: return Blocked;
    }
    // Reached only by a value outside the enumerators, which counts as pending like a domain
    // without metadata.
    return Pending;
}

CustomDomainStatus::Status CustomDomainStatus::of(const Domain &domain) {
    return domain.customMetadata() ? of(domain.customMetadata()->status()) : Pending;
}

QString CustomDomainStatus::textKey(Status status) {
    switch (status) {
    case Active: return QStringLiteral("custom-domains.status.active");
    case Blocked: return QStringLiteral("custom-domains.status.blocked");
    case Pending: break;
    }
    // Pending breaks out of the switch to here.
    return QStringLiteral("custom-domains.status.pending");
}

QString CustomDomainStatus::colorName(Status status) {
    switch (status) {
    case Active: return QStringLiteral("foreground-success");
    // Waiting for DNS is the user's to act on, not a refusal.
    case Pending: return QStringLiteral("foreground-error");
    case Blocked: break;
    }
    return QStringLiteral("foreground-destructive");
}

}  // namespace tessa::ui

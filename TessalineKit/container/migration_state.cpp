#include "TessalineKit/container/migration_state.h"

namespace tessa {

struct LegacyLinkClaimGuard::Ticket::Shared {
    std::function<bool()> canClaim;
    UserDefaultStorage<bool> needsFlag{migration_keys::needsLegacyTsslneStorage};
    bool inFlight = false;

    bool needed() const { return needsFlag.value().value_or(false) && canClaim(); }
};

LegacyLinkClaimGuard::Ticket::~Ticket() {
    if (shared_) shared_->inFlight = false;
}

bool LegacyLinkClaimGuard::Ticket::stillNeeded() const { return shared_ && shared_->needed(); }

void LegacyLinkClaimGuard::Ticket::finish() {
    if (shared_) shared_->needsFlag.setValue(false);
}

LegacyLinkClaimGuard::LegacyLinkClaimGuard(std::function<bool()> canClaim)
    : shared_(std::make_shared<Ticket::Shared>()) {
    shared_->canClaim = std::move(canClaim);
}

std::optional<LegacyLinkClaimGuard::Ticket> LegacyLinkClaimGuard::begin() {
    if (shared_->inFlight || !shared_->needed()) return std::nullopt;
    shared_->inFlight = true;
    return Ticket(shared_);
}

bool LegacyLinkClaimGuard::isClaiming() const { return shared_->inFlight; }

}  // namespace tessa

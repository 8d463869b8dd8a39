#pragma once

namespace tessa {

// The link service's own short-link host. The product has no domain of its
// own yet, so it lives under the reserved example domain.
inline constexpr char linkServiceShortLinkHost[] = "tslne.tessaline.example";

}  // namespace tessa

// What a failed shortening tells the user: the service by the name the user
// knows, that the address was not shortened, and what to do where the user
// can do something.
#include "TessalineKit/services/shortening_failure.h"

#include "TessalineKit/model/localization.h"
#include "kit/services/fake_shortener_service.h"
#include "kit/support/list_service_repository.h"
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessa {
namespace {

using platform::HttpTransportError;

// One table covers both wordings: transport failures that mean the service was out of reach get
// the "could not be reached" sentence, other errors go into the "shortening-error.failed" frame.
// Cancelled is a transport error too, yet it belongs to the second group, so a rule that tested
// only the exception's type would fail that row.
TEST(ShorteningFailure, NamesTheServiceAndSaysNothingWasShortened) {
    struct Case {
        const char *what;
        // An exception_ptr lets one table hold unrelated exception types.
        std::exception_ptr error;
        QString text;
    };
    const Case cases[] = {
        {"refused", std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::ConnectionRefused, "refused")),
         "TinyURL could not be reached; the address was not shortened."},
        {"offline", std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::NotConnected, "offline")),
         "TinyURL could not be reached; the address was not shortened."},
        {"timed out", std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::TimedOut, "slow")),
         "TinyURL could not be reached; the address was not shortened."},
        {"a service's answer",
         std::make_exception_ptr(LocalizedErrorWithKey("integrations.error.invalid-short-url", std::nullopt)),
         localizedFormat("shortening-error.failed", {"TinyURL", localized("integrations.error.invalid-short-url")})},
        {"raw words stay in the log", std::make_exception_ptr(std::runtime_error("segfault at 0x0")),
         localizedFormat("shortening-error.failed", {"TinyURL", localized("generic-error")})},
        {"a cancelled request", std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::Cancelled, "x")),
         localizedFormat("shortening-error.failed", {"TinyURL", localized("generic-error")})},
        {"an account to sign in to", std::make_exception_ptr(SignInRequiredError()),
         localized("shortening-error.sign-in-required")},
    };
    // The row's name goes into the failure message, since the loop reports the same source line
    // for every row.
    for (const Case &c : cases) EXPECT_EQ(shorteningFailureText(c.error, "TinyURL"), c.text) << c.what;
    // The sign-in row compares two lookups of one key and would also pass if the lookup merely
    // gave the key back. This line makes sure that a real text stands behind it.
    EXPECT_NE(localized("shortening-error.sign-in-required"), "shortening-error.sign-in-required");
}

TEST(ShorteningFailure, TheServiceIsNamedByItsOwnerOrItsDomain) {
    const auto tinyurl = std::make_shared<test::FakeShortenerService>("tinyurl", "TinyURL");
    test::ListServiceRepository services({tinyurl});
    // The fourth argument is the id of the owning service: "tinyurl" is in the repository, while
    // "gone" below has no match there.
    const Domain owned("d1", "tinyurl.com", DomainFeatures(0), "tinyurl", std::nullopt, std::nullopt);
    const Domain orphan("d2", "gone.example", DomainFeatures(0), "gone", std::nullopt, std::nullopt);
    EXPECT_EQ(shorteningServiceName(&services, owned), "TinyURL");
    EXPECT_EQ(shorteningServiceName(&services, orphan), "gone.example");
    // Without a repository no owner can be looked up, so even an owned domain falls back to its
    // own name.
    EXPECT_EQ(shorteningServiceName(nullptr, owned), "tinyurl.com");
}

}  // namespace
}  // namespace tessa

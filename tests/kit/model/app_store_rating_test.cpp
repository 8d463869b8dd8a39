#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/app_store_rating.h"
#include "TessalineKit/services/link_repository.h"
#include "kit/support/fixed_link_repository.h"

#include <gtest/gtest.h>

using namespace tessa;

TEST(AppStoreRating, NeverAsksAndKeepsTheContainersLinkRepository) {
    auto repository = std::make_shared<test::FixedLinkRepository>();
    std::optional<AppStoreRating> rating;
    {
        DependencyContainer container(nullptr, nullptr, nullptr, repository, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, std::make_shared<SignalSubject>());
        rating.emplace(container);
    }
    EXPECT_EQ(rating->linkRepo(), repository);
    EXPECT_FALSE(rating->shouldAskForRating());
    rating->askForRating();
    EXPECT_FALSE(rating->shouldAskForRating());
}

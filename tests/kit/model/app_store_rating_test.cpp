#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/app_store_rating.h"
#include "TessalineKit/services/link_repository.h"

#include <gtest/gtest.h>

using namespace tessa;

TEST(AppStoreRating, NeverAsksAndKeepsTheContainersLinkRepository) {
    DependencyContainer container;
    auto repository = std::make_shared<LinkRepository>();
    container.setLinkRepository(repository);
    AppStoreRating rating(container);
    container.setLinkRepository(nullptr);
    EXPECT_EQ(rating.linkRepo(), repository);
    EXPECT_FALSE(rating.shouldAskForRating());
    rating.askForRating();
    EXPECT_FALSE(rating.shouldAskForRating());
}

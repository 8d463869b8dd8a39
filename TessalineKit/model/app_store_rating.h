#pragma once

#include <memory>

namespace tessa {

class DependencyContainer;
class LinkRepository;

// Whether to ask the user to rate the app. The app never asks.
class AppStoreRating {
public:
    explicit AppStoreRating(const DependencyContainer &dependencies);

    bool shouldAskForRating() const { return false; }
    void askForRating() {}

    std::shared_ptr<LinkRepository> linkRepo() const { return linkRepo_; }

private:
    std::shared_ptr<LinkRepository> linkRepo_;
};

}  // namespace tessa

#pragma once

#include <memory>

namespace tessa {

class LinkRepository;

// The process's repositories and services, built once and handed to
// whoever needs them.
class DependencyContainer {
public:
    DependencyContainer() = default;
    DependencyContainer(const DependencyContainer &) = delete;
    DependencyContainer &operator=(const DependencyContainer &) = delete;

    // The process-wide container, built on first access.
    static DependencyContainer &shared();

    std::shared_ptr<LinkRepository> linkRepository() const { return linkRepository_; }
    void setLinkRepository(std::shared_ptr<LinkRepository> repository) { linkRepository_ = std::move(repository); }

private:
    std::shared_ptr<LinkRepository> linkRepository_;
};

}  // namespace tessa

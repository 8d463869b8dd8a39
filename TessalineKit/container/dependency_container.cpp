#include "TessalineKit/container/dependency_container.h"

#include "TessalineKit/services/link_repository.h"

namespace tessa {

DependencyContainer &DependencyContainer::shared() {
    static DependencyContainer container;  // thread-safe first use
    return container;
}

}  // namespace tessa

#include "TessalineKit/model/app_store_rating.h"

#include "TessalineKit/container/dependency_container.h"

namespace tessa {

AppStoreRating::AppStoreRating(const DependencyContainer &dependencies) : linkRepo_(dependencies.linkRepository()) {}

}  // namespace tessa

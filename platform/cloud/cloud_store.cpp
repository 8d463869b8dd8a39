#include "platform/cloud/cloud_store.h"

namespace tessa::platform {

void CloudStore::update(const QString &key, const Update &update) {
    if (std::optional<QByteArray> value = update(data(key))) setData(key, *value);
}

}  // namespace tessa::platform

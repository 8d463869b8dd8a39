#include "platform/cloud/cloud_store.h"

namespace tessa::platform {

void CloudStore::update(const QString &key, const Update &update) {
    std::optional<Stored> stored;
    if (std::optional<QByteArray> bytes = data(key)) stored = Stored{std::move(*bytes), std::nullopt};
    if (std::optional<Stored> made = update(stored)) setData(key, made->bytes);
}

}  // namespace tessa::platform

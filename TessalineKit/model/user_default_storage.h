#pragma once

#include "TessalineKit/json/json.h"
#include "platform/defaults/defaults_suite.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>

namespace tessa {

// The app-group suite that holds the core library's own state, shared with
// the other processes of the product.
inline constexpr auto sharedDefaultsSuiteName = "group.QVBURLShortenerKit.SharedUserDefaults";

// The process's shared suite. The container sets the file-backed suite at
// start-up (tests set a MemoryDefaultsSuite); until one is set, values live
// in a process-local memory suite. Passing nullptr goes back to that.
// The suite is not owned and must outlive its use.
platform::DefaultsSuite &sharedDefaults();
void setSharedDefaults(platform::DefaultsSuite *suite);

// A persisted value under a key.
template <typename S>
concept Storage = requires(S storage, const S constStorage, const std::optional<typename S::DataType> &value) {
    typename S::DataType;
    { constStorage.key() } -> std::convertible_to<QString>;
    { constStorage.value() } -> std::same_as<std::optional<typename S::DataType>>;
    storage.setValue(value);
};

namespace detail {
// The value's JSON document; throws when the value cannot be encoded (a
// number that is not finite, or a type's toJson() failing).
QByteArray encodeStoredJson(const QJsonValue &value);
// Reports a write that was refused and left the stored value in place.
void reportUnencodableValue(const QString &key, const std::exception_ptr &error);
}  // namespace detail

// One typed value under `key` in the shared suite. Booleans are stored as the
// suite's Booleans; every other type as data holding the value's JSON
// (compact; absent is the JSON text null). Nothing is cached: two storages of
// one key see the same value at once.
template <typename T> class UserDefaultStorage {
public:
    using DataType = T;

    explicit UserDefaultStorage(QString key) : key_(std::move(key)) {}

    QString key() const { return key_; }

    // Booleans: never absent; a missing key or a non-Boolean object reads
    // false. Other types: absent when nothing is stored, the object is not
    // data, or the data does not decode (it is left in place).
    std::optional<T> value() const {
        if constexpr (std::is_same_v<T, bool>) {
            return sharedDefaults().boolValue(key_);
        } else {
            const auto data = storedData();
            return data ? decode(*data) : std::nullopt;
        }
    }

    // The stored form, for a caller that decodes it elsewhere (decode() is
    // safe on any thread).
    std::optional<QByteArray> storedData() const { return sharedDefaults().data(key_); }
    static std::optional<T> decode(const QByteArray &data) {
        try {
            return json::fromBytes<std::optional<T>>(data);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // A value that cannot be encoded is not written: the stored value stays
    // and the failure is logged.
    void setValue(const std::optional<T> &newValue) {
        if constexpr (std::is_same_v<T, bool>) {
            if (newValue) {
                sharedDefaults().setBool(key_, *newValue);
                return;
            }
        }
        QByteArray data;
        try {
            data = detail::encodeStoredJson(json::encode(newValue));
        } catch (...) {
            detail::reportUnencodableValue(key_, std::current_exception());
            return;
        }
        sharedDefaults().setData(key_, data);
    }

    // Read, let `change` edit the value, write it back (always, even when
    // unchanged). Not atomic against another writer of the same key.
    template <typename F> void modify(F &&change) {
        std::optional<T> current = value();
        change(current);
        setValue(current);
    }

    // Whether the suite holds any object under the key.
    bool hasValue() const { return sharedDefaults().contains(key_); }

private:
    QString key_;
};

}  // namespace tessa

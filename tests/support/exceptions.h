#pragma once

#include <exception>

namespace tessa::test {

// Whether `error` holds an exception of type E (or one derived from it).
template <typename E>
bool holds(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tessa::test

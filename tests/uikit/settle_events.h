#pragma once

#include <QCoreApplication>

namespace tessa::test {

// Lets queued deliveries and resumed tasks run.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tessa::test

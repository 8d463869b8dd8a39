#pragma once

#include <QString>

namespace tessa::test {

// Points HOME and the XDG folders at a fresh temporary folder for this
// process, so no test reads or writes the user's real files or keychain.
// Called by the shared test main() before the application object exists.
void isolateHome();

// The temporary home of this process.
QString testHome();

}  // namespace tessa::test

#pragma once

#include <QString>

namespace tessa::test {

// Points HOME and the XDG folders at a fresh temporary folder for this
// process, so no test reads or writes the user's real files or keychain.
// Called by the shared test main() before the application object exists.
void isolateHome();

// The temporary home of this process.
QString testHome();

// How many times longer than in a plain build this build's code may take:
// an instrumented build is several times slower. A bound on a wait for
// heavy work is scaled by it.
int timeFactor();

// A wait's bound in milliseconds, stretched for a slow build.
inline int scaledWait(int milliseconds) { return milliseconds * timeFactor(); }

}  // namespace tessa::test

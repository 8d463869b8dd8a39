#pragma once

namespace tessa::ui {

// What assistive tools learn of a text input in a password echo mode: its
// name, that it is a password field, its place and focus, never its text.
// Qt Quick hands them the input's `text` as its value and as its text, and
// each change as a text update; the secret fields' values are the keys that
// otherwise sit behind the keychain. The echo mode is read at each request,
// so a field that shows its text again reads as any other.
//
// Installed once, when this library loads: an accessibility factory for
// text inputs and a filter over the accessibility updates.
void installSecretFieldAccessibility();

}  // namespace tessa::ui

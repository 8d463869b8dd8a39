#pragma once

namespace tessa::ui {

// What assistive tools learn of a text input in a password echo mode: its
// name, that it is a password field, its place and focus, never its text.
// Qt Quick hands them the input's `text` as its value and as its text, and
// each change as a text update; the secret fields' values are the keys that
// otherwise sit behind the keychain. The echo mode is read at each request,
// so a field that shows its text again reads as any other.
//
// Their places, and those of every other item and window (a sheet's and a
// dialog's own included), are told in the screen's pixels, as assistive
// tools count them, also on a scaled screen.
// An item not enabled (a greyed button) is told as such, and each change of
// that; one under an open sheet or dialog is told as not showing and takes
// no action.
//
// Installed once, when this library loads: an accessibility factory for
// Qt Quick's items and windows and a filter over the accessibility updates.
void installSecretFieldAccessibility();

}  // namespace tessa::ui

#pragma once

namespace qalder {

/// Shows a modal warning box with an OK button, owned by no window, after writing the text to
/// standard error. The box appears only when a display exists and QALDER_NO_MESSAGE_BOX is
/// unset, so runs without a person never block. Logging is the caller's. Any thread.
void showErrorBox(const char* caption, const char* text);
/// Whether showErrorBox would open a box (a display and no QALDER_NO_MESSAGE_BOX).
bool errorBoxesEnabled();

} // namespace qalder

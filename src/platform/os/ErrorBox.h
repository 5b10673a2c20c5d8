#pragma once

namespace qalder {

class String;

/// Shows a modal warning box with an OK button, owned by no window. The text always goes to
/// the log and to standard error; the box appears only when a display exists and
/// QALDER_NO_MESSAGE_BOX is unset, so runs without a person never block. Any thread.
void showErrorBox(const String& caption, const String& text);
/// Whether showErrorBox would open a box (a display and no QALDER_NO_MESSAGE_BOX).
bool errorBoxesEnabled();

} // namespace qalder

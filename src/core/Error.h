#pragma once

#include <exception>
#include <string>

namespace qalder {

class String;

/// The engine's one exception type: a fatal error. It owns a copy of its text.
class QalderException : public std::exception
{
public:
    explicit QalderException(const char* text) : text_(text ? text : "") {}
    const char* what() const noexcept override { return text_.c_str(); }
    const char* text() const noexcept { return text_.c_str(); }

private:
    std::string text_;
};

/// The fatal-error function. Level 1 logs the text at error level and throws QalderException;
/// level 0 logs a warning and returns false. Any thread.
bool reportError(int level, const String& text);
bool reportError(int level, const char* text);

/// Logs "caption: text" at error level, then shows it in an error box (standard error too;
/// the box only with a display and without QALDER_NO_MESSAGE_BOX). Any thread.
void reportErrorBox(const String& caption, const String& text);

} // namespace qalder

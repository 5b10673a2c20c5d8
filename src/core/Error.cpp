/*
 * Routes errors to the Logger: level 1 logs and throws, and any other level logs a warning and
 * returns false.
 */
#include "core/Error.h"

#include "core/Log.h"
#include "core/String.h"
#include "platform/os/ErrorBox.h"

namespace qalder {

bool reportError(int level, const String& text)
{
    if (level == 1) {
        Logger::error(text);
        throw QalderException(text.c_str());
    }
    Logger::warning(text);
    return false;
}

bool reportError(int level, const char* text)
{
    if (level == 1) {
        Logger::error(text);
        throw QalderException(text);
    }
    Logger::warning(text);
    return false;
}

void reportErrorBox(const String& caption, const String& text)
{
    // The text is logged first, so the log holds it before the box is shown.
    Logger::error(String(caption, ": ", text));
    showErrorBox(caption.c_str(), text.c_str());
}

} // namespace qalder

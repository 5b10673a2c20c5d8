#include "core/Error.h"

#include "core/Log.h"
#include "core/String.h"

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

} // namespace qalder

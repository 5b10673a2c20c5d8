#pragma once

#include "core/Map.h"
#include "core/String.h"

#include <cstdint>

namespace qalder {

/// One value of an ini file: the trimmed text and its readings as number and flag.
struct qIniParam
{
    String text;
    /// Decimal, as a 32-bit strtoul reads it.
    uint32_t unsignedValue = 0;
    float floatValue = 0.0f;
    /// True exactly for "true" in any case.
    bool boolValue = false;
};
Q_BITWISE_MOVABLE(qIniParam);

/// Reader of "[Section]" / "Key = Value" files. Section and key names are case-sensitive.
/// Not thread-safe; the engine reads its one file at start-up.
class IniFile
{
public:
    using Section = Map<String, qIniParam>;
    using Sections = Map<String, Section>;

    /// Longest line read, the line feed not counted; a longer line fails the load.
    static constexpr uint32_t MaxLineLength = 511;

    IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    /// Parses the file into the sections; false with the error text set when it cannot be
    /// opened (the text names the file and why) or holds a bad line. What was read before the
    /// bad line stays.
    bool load(const String& path);

    bool hasSection(const String& name) const { return sections_.find(name) != sections_.count(); }
    /// The parameter, or null when the section or the key is absent.
    const qIniParam* getParam(const String& section, const String& key) const;
    /// The parameter's text, or null when the section or the key is absent.
    const String* getValue(const String& section, const String& key) const;

    /// Empty until a load fails; each failure replaces it.
    const String& getError() const { return error_; }
    const Sections& getSections() const { return sections_; }

private:
    bool parseLine(String& line, String& section);
    void store(const String& section, const String& key, const String& value);

    String error_;
    Sections sections_;
};

} // namespace qalder

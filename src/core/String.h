#pragma once

#include "core/RefBase.h"

#include <cstdint>
#include <string_view>

namespace qalder {

/// The engine's string of 8-bit characters (no encoding assumed). Text lives in memAlloc
/// storage with a terminating NUL; capacity counts that NUL and is 0 when there is no buffer.
/// A String made by qRefBase::operator new can be handed to scripts as a handle.
class String : public qRefBase
{
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    String() = default;
    String(const char* text);
    String(const char* text, uint32_t count);
    /// A copy of the text; out of memory past 4 GiB.
    explicit String(std::string_view text);
    String(const String& other);
    String(String&& other) noexcept;
    /// Concatenations, in argument order, in one allocation.
    String(const String& a, const String& b);
    String(const String& a, const String& b, const String& c);
    String(const String& a, const String& b, const String& c, const String& d);
    String(const String& a, const String& b, const String& c, const String& d, const String& e);
    explicit String(int32_t value);
    explicit String(uint32_t value);
    /// 64-bit integers (size_t among them), each integer type with its own overload so that
    /// none is ambiguous.
    explicit String(long value);
    explicit String(unsigned long value);
    explicit String(long long value);
    explicit String(unsigned long long value);
    explicit String(float value);
    explicit String(bool value);
    ~String() override;

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);
    String& operator+=(const String& other);
    String& operator+=(char character);

    uint32_t length() const { return length_; }
    std::string_view view() const { return std::string_view(c_str(), length_); }
    uint32_t capacity() const { return capacity_; }
    bool isEmpty() const { return length_ == 0; }
    /// The buffer, or null when there is none.
    const char* getData() const { return data_; }
    char* getData() { return data_; }
    /// Always a NUL-terminated text ("" without a buffer).
    const char* c_str() const { return data_ ? data_ : ""; }
    char operator[](uint32_t index) const { return data_[index]; }
    char& operator[](uint32_t index) { return data_[index]; }

    /// Resizes the buffer to n bytes (the NUL included); false when allocation fails.
    bool setCapacity(uint32_t n);
    /// Sets the length, growing the buffer when needed; new characters are unspecified.
    bool setLength(uint32_t n);

    void fromInt(int32_t value);
    void fromUint(uint32_t value);
    void fromInt64(int64_t value);
    void fromUint64(uint64_t value);
    void fromFloat(float value);
    void fromBool(bool value);
    /// Decimal, saturated to the 32-bit range.
    int32_t toInt() const;
    /// Decimal, saturated at 4294967295; negative texts wrap as a 32-bit int would.
    uint32_t toUint() const;
    float toFloat() const;
    /// True exactly for "true" in any case.
    bool toBool() const;

    void toLowerCase();
    void toUpperCase();
    /// New handle-ready copies (made by qRefBase::operator new, no reference taken).
    String* getLowerCase() const;
    String* getUpperCase() const;
    /// Removes every occurrence in place; returns the new length.
    uint32_t removeAll(char character);
    /// Replaces every occurrence in place; returns the number replaced.
    uint32_t replaceAll(char character, char replacement);

    bool operator==(const String& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    /// Byte order (signed 8-bit); a prefix sorts first.
    bool operator<(const String& other) const;
    /// Difference of the first differing bytes (upper-cased unless caseSensitive), else of lengths.
    int compare(const String& other, bool caseSensitive) const;

    /// Index of the first occurrence at or after start; length() when none.
    uint32_t findFirst(char character, uint32_t start = 0) const;
    uint32_t findFirst(const String& text, uint32_t start = 0) const;
    /// Index of the last occurrence at or before start; length() when none.
    uint32_t findLast(char character, uint32_t start = npos) const;
    uint32_t findLast(const String& text, uint32_t start = npos) const;

    /// At most count characters from pos; fatal "String::subString: pos out of bounds!" when
    /// pos >= length.
    String subString(uint32_t pos, uint32_t count = npos) const;
    /// The same as a new handle-ready String.
    String* subStringHandle(uint32_t pos, uint32_t count = npos) const;

private:
    bool reallocate(uint32_t capacity);
    void assign(const char* text, uint32_t count);
    void concatenate(const String* const* parts, int count);
    void writeDecimal(uint64_t magnitude, bool negative);

    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
    char* data_ = nullptr;
};

String operator+(const String& a, const String& b);

/// The text behind the last '.'; empty when there is none or nothing follows it.
String getFileExtension(const String& path);
/// The text up to and including the last '/'; empty when there is none.
String getFileDirectory(const String& path);
/// A copy with every '\' turned into '/'.
String toForwardSlashes(const String& path);

} // namespace qalder

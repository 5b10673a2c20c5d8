/*
 * Implements String over a buffer from memAlloc and memRealloc: length_ counts the text before its
 * NUL, and capacity_ counts the buffer's bytes, which may be more than length_ + 1. Constructors
 * and assignments go through assign, concatenate or writeDecimal, and each of these sizes the
 * buffer before writing. Running out of memory reports an error and then throws, so callers never
 * see a partly built text. Comparisons skip shared prefixes eight bytes at a time with equalWords
 * before looking at single bytes. Searches return length_ when nothing is found.
 */
#include "core/String.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <string>

namespace qalder {

namespace {

// Holds "-2147483648" and its NUL with room to spare; writeDecimal uses it whenever the magnitude
// fits in 32 bits.
constexpr uint32_t IntegerCapacity = 13;
// "-9223372036854775808" and its NUL.
constexpr uint32_t Integer64Capacity = 21;

// Marked noreturn, so callers go on after a failed reallocate only when this throws.
[[noreturn]] void outOfMemory()
{
    reportError(1, "String: Out of memory!");
    throw QalderException("String: Out of memory!");
}

// How many leading bytes of a and b are skipped as equal eight at a time, at most common: keys
// often share long prefixes (a resource's name starts with its file's), and equal bytes compare
// and fold equal, so only the bytes from there on need looking at one by one.
uint32_t equalWords(const char* a, const char* b, uint32_t common)
{
    // The result is a multiple of 8, not the exact first mismatch. With common 20, bytes 0–7 and
    // 8–15 are compared, and the loop stops at 16 because only 4 remain. memcpy avoids unaligned
    // reads, and common 0 reads nothing.
    uint32_t i = 0;
    for (; common - i >= 8; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    return i;
}

} // namespace

String::String(const char* text)
{
    // A null text leaves the string without a buffer, which reads as empty.
    if (text)
        assign(text, static_cast<uint32_t>(std::strlen(text)));
}

String::String(const char* text, uint32_t count)
{
    // Exactly count bytes are copied, so text need not end in a NUL.
    assign(text, count);
}

String::String(std::string_view text)
{
    // A size at or above npos could not be kept in the 32-bit length, so it is refused rather than
    // cut short by the cast.
    if (text.size() >= npos)
        outOfMemory();
    assign(text.data(), static_cast<uint32_t>(text.size()));
}

String::String(const String& other)
{
    // A source with no buffer gives a copy with no buffer.
    if (other.data_ == nullptr)
        return;
    if (!reallocate(other.capacity_))
        outOfMemory();
    // All capacity_ bytes are copied, the NUL and any slack included, so the copy's capacity
    // matches the source's.
    std::memcpy(data_, other.data_, other.capacity_);
    length_ = other.length_;
}

String::String(String&& other) noexcept : length_(other.length_), capacity_(other.capacity_), data_(other.data_)
{
    // The source is left empty with no buffer, so its destructor frees nothing shared.
    other.length_ = other.capacity_ = 0;
    other.data_ = nullptr;
}

String::String(const String& a, const String& b)
{
    const String* parts[] = {&a, &b};
    concatenate(parts, 2);
}

String::String(const String& a, const String& b, const String& c)
{
    const String* parts[] = {&a, &b, &c};
    concatenate(parts, 3);
}

String::String(const String& a, const String& b, const String& c, const String& d)
{
    const String* parts[] = {&a, &b, &c, &d};
    concatenate(parts, 4);
}

String::String(const String& a, const String& b, const String& c, const String& d, const String& e)
{
    const String* parts[] = {&a, &b, &c, &d, &e};
    concatenate(parts, 5);
}

String::String(int32_t value)
{
    fromInt(value);
}
String::String(uint32_t value)
{
    fromUint(value);
}
// long and long long both take the 64-bit path.
String::String(long value)
{
    fromInt64(value);
}
String::String(unsigned long value)
{
    fromUint64(value);
}
String::String(long long value)
{
    fromInt64(value);
}
String::String(unsigned long long value)
{
    fromUint64(value);
}
String::String(float value)
{
    fromFloat(value);
}
String::String(bool value)
{
    fromBool(value);
}

String::~String()
{
    memFree(data_);
}

bool String::reallocate(uint32_t capacity)
{
    // data_ and capacity_ change only when memRealloc succeeds.
    void* buffer = memRealloc(data_, capacity_, capacity);
    if (buffer == nullptr)
        return false;
    data_ = static_cast<char*>(buffer);
    capacity_ = capacity;
    return true;
}

void String::assign(const char* text, uint32_t count)
{
    // The buffer becomes exactly count + 1 bytes, so assigning can shrink it as well as grow it.
    if (!reallocate(count + 1))
        outOfMemory();
    if (count)
        std::memcpy(data_, text, count);
    data_[count] = '\0';
    length_ = count;
}

void String::concatenate(const String* const* parts, int count)
{
    // Summed in 64 bits; parts of lengths 3 and 4 give a total of 7 and a buffer of 8.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i]->length_;
    if (total >= UINT32_MAX)
        outOfMemory();
    if (!reallocate(static_cast<uint32_t>(total) + 1))
        outOfMemory();
    char* out = data_;
    for (int i = 0; i < count; ++i) {
        if (parts[i]->length_)
            std::memcpy(out, parts[i]->data_, parts[i]->length_);
        out += parts[i]->length_;
    }
    *out = '\0';
    length_ = static_cast<uint32_t>(total);
}

String& String::operator=(const String& other)
{
    if (this == &other)
        return *this;
    // Assigning a string with no buffer drops ours as well.
    if (other.data_ == nullptr) {
        memFree(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
        return *this;
    }
    // Copying capacity_ bytes needs equal capacities, so the buffer is resized only when they
    // differ.
    if (capacity_ != other.capacity_ && !reallocate(other.capacity_))
        outOfMemory();
    std::memcpy(data_, other.data_, other.capacity_);
    length_ = other.length_;
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        // Our buffer is freed before the other's is taken; the self check keeps it from freeing
        // the buffer it is about to take.
        memFree(data_);
        length_ = other.length_;
        capacity_ = other.capacity_;
        data_ = other.data_;
        other.length_ = other.capacity_ = 0;
        other.data_ = nullptr;
    }
    return *this;
}

String& String::operator=(const char* text)
{
    // A null text counts as empty, leaving a one-byte buffer that holds the NUL.
    if (text == nullptr)
        text = "";
    // A text inside our own buffer would move with the reallocation: copy it first.
    if (data_ && text >= data_ && text < data_ + capacity_) {
        String copy(text);
        return *this = static_cast<String&&>(copy);
    }
    // The buffer ends up exactly length + 1 bytes, and the NUL is copied along with the text.
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (capacity_ != length + 1 && !reallocate(length + 1))
        outOfMemory();
    std::memcpy(data_, text, length + 1);
    length_ = length;
    return *this;
}

String& String::operator+=(const String& other)
{
    uint32_t otherLength = other.length_;
    // An empty append returns early, even when this string has no buffer.
    if (otherLength == 0)
        return *this;
    // Appending ourselves: the source moves with our buffer, so re-read it after growing.
    bool self = (&other == this);
    // Summed in 64 bits: a text near 4 GiB must not wrap the size and skip the growth.
    uint64_t total = uint64_t(length_) + otherLength + 1;
    if (total >= UINT32_MAX)
        outOfMemory();
    auto needed = static_cast<uint32_t>(total);
    if (capacity_ < needed && !reallocate(needed))
        outOfMemory();
    // Example: appending "ab" to itself gives needed 5; data_ is read after any reallocation, and
    // the result is "abab".
    const char* source = self ? data_ : other.data_;
    std::memmove(data_ + length_, source, otherLength);
    length_ += otherLength;
    data_[length_] = '\0';
    return *this;
}

String& String::operator+=(char character)
{
    // A character is appended only while capacity_ is at least length_ + 2; otherwise the buffer
    // grows to length_ + 25. An empty string gets 25 bytes, enough for 24 characters before the
    // next reallocation.
    if (uint64_t(length_) + 25 >= UINT32_MAX)
        outOfMemory();
    if (capacity_ < length_ + 2 && !reallocate(length_ + 25))
        outOfMemory();
    data_[length_] = character;
    // Appending a NUL writes it but leaves the text as it was.
    if (character != '\0')
        ++length_;
    data_[length_] = '\0';
    return *this;
}

bool String::setCapacity(uint32_t n)
{
    if (n == capacity_)
        return true;
    // Capacity 0 frees the buffer, and the string reads as empty.
    if (n == 0) {
        memFree(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
        return true;
    }
    if (!reallocate(n))
        return false;
    // Shrinking below the text cuts it: "hello" with capacity 3 becomes "he".
    if (length_ >= n)
        length_ = n - 1;
    data_[n - 1] = '\0';
    // A buffer made from nothing holds no text yet: keep c_str() an empty text.
    data_[length_] = '\0';
    return true;
}

bool String::setLength(uint32_t n)
{
    if (n == length_)
        return true;
    // Length 0 needs no buffer, so a string without one stays without one.
    if (n == 0) {
        length_ = 0;
        if (data_)
            data_[0] = '\0';
        return true;
    }
    // The buffer needs n + 1 bytes; UINT32_MAX is refused because n + 1 would wrap to 0. Only the
    // NUL at n is written here.
    if (n >= capacity_) {
        if (n == UINT32_MAX || !reallocate(n + 1))
            return false;
    }
    length_ = n;
    data_[n] = '\0';
    return true;
}

void String::writeDecimal(uint64_t magnitude, bool negative)
{
    // The buffer is grown when needed and never shrunk.
    const uint32_t needed = magnitude > UINT32_MAX ? Integer64Capacity : IntegerCapacity;
    if (capacity_ < needed && !reallocate(needed))
        outOfMemory();
    char digits[24];
    int count = 0;
    // Digits come out least significant first and are written back in reverse, so 305 gives
    // '5','0','3' and then "305". The do-while writes "0" for zero.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    uint32_t out = 0;
    if (negative)
        data_[out++] = '-';
    while (count > 0)
        data_[out++] = digits[--count];
    data_[out] = '\0';
    length_ = out;
}

void String::fromInt(int32_t value)
{
    // The magnitude as unsigned, so the most negative value prints correctly.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    writeDecimal(magnitude, value < 0);
}

void String::fromUint(uint32_t value)
{
    writeDecimal(value, false);
}

void String::fromInt64(int64_t value)
{
    // As in fromInt, negating as unsigned lets INT64_MIN give 9223372036854775808.
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    writeDecimal(magnitude, value < 0);
}

void String::fromUint64(uint64_t value)
{
    writeDecimal(value, false);
}

void String::fromFloat(float value)
{
    // Formatting follows the classic locale whatever the process locale says.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    std::string text = stream.str();
    // The old buffer is dropped first, so assign starts from no buffer.
    memFree(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    assign(text.data(), static_cast<uint32_t>(text.size()));
}

void String::fromBool(bool value)
{
    memFree(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    // Six bytes hold "false" and its NUL; "true" uses five of them.
    if (!reallocate(6))
        outOfMemory();
    std::memcpy(data_, value ? "true" : "false", value ? 5 : 6);
    length_ = value ? 4 : 5;
}

int32_t String::toInt() const
{
    // An empty string returns 0 without reading data_, which may be null.
    if (length_ == 0)
        return 0;
    // strtoll skips leading whitespace, takes a sign and digits, and stops at the first other
    // character. No digits gives 0. The result is clamped, so "3000000000" gives INT32_MAX.
    long long value = std::strtoll(data_, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t String::toUint() const
{
    if (length_ == 0)
        return 0;
    long long value = std::strtoll(data_, nullptr, 10);
    if (value > static_cast<long long>(UINT32_MAX))
        return UINT32_MAX;
    // A negative value wraps when cast to unsigned: "-1" gives 4294967295, and anything below
    // INT32_MIN is clamped first.
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

float String::toFloat() const
{
    if (length_ == 0)
        return 0.0f;
    // Parsed by hand, so the process locale has no effect. Only tab, newline, carriage return and
    // space are skipped.
    const char* p = data_;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    float value = 0.0f;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0f + static_cast<float>(*p++ - '0');
    if (*p == '.') {
        ++p;
        float factor = 1.0f;
        while (*p >= '0' && *p <= '9') {
            factor *= 0.1f;
            value += static_cast<float>(*p++ - '0') * factor;
        }
    }
    // An exponent is read only when its sign is written out: "2.5e+2" gives 250, while "1e5" stops
    // at the 'e' and gives 1.
    if ((*p == 'e' || *p == 'E') && (p[1] == '+' || p[1] == '-')) {
        float step = p[1] == '+' ? 10.0f : 0.1f;
        p += 2;
        uint32_t exponent = 0;
        // Reading stops once the exponent reaches 1000, so the multiply loop runs at most 9999
        // times.
        while (*p >= '0' && *p <= '9' && exponent < 1000)
            exponent = exponent * 10 + static_cast<uint32_t>(*p++ - '0');
        for (uint32_t i = 0; i < exponent; ++i)
            value *= step;
    }
    return negative ? -value : value;
}

bool String::toBool() const
{
    if (length_ == 0)
        return false;
    const char* p = data_;
    const char* word = "TRUE";
    // The whole text must be "true" in any case, with nothing around it. A shorter text fails at
    // its NUL, because no letter equals toupper of 0.
    for (; *word; ++p, ++word) {
        if (std::toupper(static_cast<unsigned char>(*p)) != *word)
            return false;
    }
    return *p == '\0';
}

void String::toLowerCase()
{
    // Each byte goes through the C library's tolower for the current locale.
    for (uint32_t i = 0; i < length_; ++i)
        data_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(data_[i])));
}

void String::toUpperCase()
{
    for (uint32_t i = 0; i < length_; ++i)
        data_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(data_[i])));
}

String* String::getLowerCase() const
{
    // The caller owns the returned copy and must delete it.
    String* copy = new String(*this);
    if (copy)
        copy->toLowerCase();
    return copy;
}

String* String::getUpperCase() const
{
    String* copy = new String(*this);
    if (copy)
        copy->toUpperCase();
    return copy;
}

uint32_t String::removeAll(char character)
{
    // A NUL character is never removed; the current length is returned as it is.
    if (character == '\0' || length_ == 0)
        return length_;
    uint32_t out = 0;
    // The kept characters are compacted in place in order; capacity is unchanged.
    for (uint32_t i = 0; i < length_; ++i) {
        if (data_[i] != character)
            data_[out++] = data_[i];
    }
    length_ = out;
    data_[out] = '\0';
    return length_;
}

uint32_t String::replaceAll(char character, char replacement)
{
    uint32_t replaced = 0;
    for (uint32_t i = length_; i-- > 0;) {
        if (data_[i] == character) {
            data_[i] = replacement;
            ++replaced;
        }
    }
    // Replacing with NUL shortens the text to its first NUL, as C functions will read it.
    if (replacement == '\0' && replaced)
        length_ = static_cast<uint32_t>(std::strlen(data_));
    return replaced;
}

bool String::operator==(const String& other) const
{
    // Lengths are compared first, and length 0 skips memcmp, so two strings without buffers
    // compare equal.
    return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}

bool String::operator==(const char* text) const
{
    // A null text equals only an empty string.
    if (text == nullptr)
        return length_ == 0;
    return std::strlen(text) == length_ && std::memcmp(c_str(), text, length_) == 0;
}

bool String::operator<(const String& other) const
{
    // Bytes compare as signed char, so bytes from 0x80 up sort before ASCII. Where one text is a
    // prefix of the other, the shorter comes first: "ab" < "abc".
    uint32_t common = length_ < other.length_ ? length_ : other.length_;
    uint32_t i = equalWords(data_, other.data_, common);
    for (; i < common; ++i) {
        auto a = static_cast<signed char>(data_[i]);
        auto b = static_cast<signed char>(other.data_[i]);
        if (a != b)
            return a < b;
    }
    return length_ < other.length_;
}

int String::compare(const String& other, bool caseSensitive) const
{
    uint32_t common = length_ < other.length_ ? length_ : other.length_;
    uint32_t i = equalWords(data_, other.data_, common);
    for (; i < common; ++i) {
        int a = static_cast<signed char>(data_[i]);
        int b = static_cast<signed char>(other.data_[i]);
        if (a == b)
            continue;
        // Case folding is tried only after a raw mismatch. Insensitive "Apple" and "apple" give 0;
        // "ab" against "abc" gives -1 from the lengths.
        if (!caseSensitive) {
            a = std::toupper(static_cast<unsigned char>(a));
            b = std::toupper(static_cast<unsigned char>(b));
            a = static_cast<signed char>(a);
            b = static_cast<signed char>(b);
        }
        if (a != b)
            return a - b;
    }
    return static_cast<int>(length_) - static_cast<int>(other.length_);
}

uint32_t String::findFirst(char character, uint32_t start) const
{
    // A start at or past the end returns length_, which means not found.
    for (uint32_t i = start; i < length_; ++i) {
        if (data_[i] == character)
            return i;
    }
    return length_;
}

uint32_t String::findFirst(const String& text, uint32_t start) const
{
    if (text.length_ == 0 || text.length_ > length_)
        return length_;
    uint32_t last = length_ - text.length_;
    // The loop jumps from one occurrence of the first character to the next, up to the last start
    // that fits. Example: "abcabc" searched for "ca" has last 4; 'c' is found at 2, where memcmp
    // matches.
    for (uint32_t i = findFirst(text.data_[0], start); i <= last; i = findFirst(text.data_[0], i + 1)) {
        if (std::memcmp(data_ + i, text.data_, text.length_) == 0)
            return i;
    }
    return length_;
}

uint32_t String::findLast(char character, uint32_t start) const
{
    // For an empty string this 0 equals length_, the not-found value.
    if (length_ == 0)
        return 0;
    // start is clamped to the last index, and the search goes backward from there, start included.
    uint32_t i = start >= length_ ? length_ - 1 : start;
    for (;; --i) {
        if (data_[i] == character)
            return i;
        if (i == 0)
            return length_;
    }
}

uint32_t String::findLast(const String& text, uint32_t start) const
{
    if (text.length_ == 0 || text.length_ > length_)
        return length_;
    // The last character is checked before memcmp.
    uint32_t i = length_ - text.length_;
    if (start < i)
        i = start;
    for (;; --i) {
        if (data_[i + text.length_ - 1] == text.data_[text.length_ - 1] &&
            std::memcmp(data_ + i, text.data_, text.length_) == 0)
            return i;
        if (i == 0)
            return length_;
    }
}

String String::subString(uint32_t pos, uint32_t count) const
{
    if (pos >= length_)
        reportError(1, "String::subString: pos out of bounds!");
    // count is clamped to what remains: "hello" from 1 with count 100 gives "ello".
    if (count > length_ - pos)
        count = length_ - pos;
    return String(data_ + pos, count);
}

String* String::subStringHandle(uint32_t pos, uint32_t count) const
{
    // The caller owns the returned String.
    return new String(subString(pos, count));
}

String operator+(const String& a, const String& b)
{
    return String(a, b);
}

String getFileExtension(const String& path)
{
    // No dot, or a dot at the very end, gives an empty extension; "dir/a.png" gives "png".
    uint32_t dot = path.findLast('.');
    if (dot >= path.length() || dot + 1 == path.length())
        return String();
    return path.subString(dot + 1);
}

String getFileDirectory(const String& path)
{
    // The directory keeps its trailing slash: "a/b/c.txt" gives "a/b/". A path with no '/' gives
    // an empty result.
    uint32_t slash = path.findLast('/');
    if (slash >= path.length())
        return String();
    return String(path.getData(), slash + 1);
}

String toForwardSlashes(const String& path)
{
    String result(path);
    // Only backslashes change; a copy is returned and the input is left as it was.
    result.replaceAll('\\', '/');
    return result;
}

} // namespace qalder

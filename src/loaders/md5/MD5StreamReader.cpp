#include "loaders/md5/MD5Loader.h"

#include "core/BinaryReader.h"
#include "resources/ResourceFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qalder {

namespace {

constexpr uint32_t lineCapacity = 512;

} // namespace

void MD5StreamReader::setInput(BinaryReader* reader, const SharedPtr<Model>& target)
{
    reader_ = reader;
    model_ = target;
    measured_ = false;
}

bool MD5StreamReader::setError(const String& text)
{
    errorText_ = text;
    error_ = true;
    return false;
}

Transform MD5StreamReader::nextPose()
{
    float x = nextFloat();
    float y = nextFloat();
    float z = nextFloat();
    nextToken();
    nextToken();
    float qx = nextFloat();
    float qy = nextFloat();
    float qz = nextFloat();
    return Transform(md5Rotation(qx, qy, qz), Vector3(x, y, z), Vector3(1.0f, 1.0f, 1.0f));
}

bool MD5StreamReader::atEnd() const
{
    return reader_->stream().eof();
}

bool MD5StreamReader::readHeaderCount(std::string_view token, std::string_view name, int& value, int& read)
{
    if (token != name)
        return false;
    value = nextInt();
    ++read;
    return true;
}

uint32_t MD5StreamReader::reservable(int64_t count)
{
    if (count <= 0 || reader_ == nullptr)
        return 0;
    // Measured once per reader, then counted down line by line: seeking a file stream drops
    // its buffer.
    if (!measured_) {
        measured_ = true;
        bytesLeft_ = 0;
        std::istream& stream = reader_->stream();
        std::streamoff here = stream.tellg();
        if (here >= 0) {
            stream.seekg(0, std::ios_base::end);
            std::streamoff end = stream.tellg();
            stream.seekg(here, std::ios_base::beg);
            bytesLeft_ = end > here ? uint64_t(end - here) : 0;
        }
    }
    // The last line may end without a line feed, so one more record than bytes can follow.
    return static_cast<uint32_t>(std::min<int64_t>({count, int64_t(bytesLeft_) + 1, INT32_MAX}));
}

bool MD5StreamReader::readSection(const char* endedEarly)
{
    int result = readLines();
    if (result == TR_NEXT)
        return setError(String(endedEarly, ": the file ends early"));
    return result == TR_DONE;
}

int MD5StreamReader::unexpected(std::string_view token)
{
    setError(String("Unexpected \"", String(token), "\""));
    return TR_FAIL;
}

int MD5StreamReader::readLines()
{
    if (reader_ == nullptr)
        return TR_FAIL;
    std::istream& stream = reader_->stream();
    while (true) {
        uint32_t taken = reader_->readLine(line_, lineCapacity);
        // Too long a line stops getline in its fail state without reaching the end.
        if (stream.bad() || (stream.fail() && !stream.eof())) {
            setError(String("MD5StreamReader: Error while reading line. Make sure lines do not exceed ",
                            String(lineCapacity), " characters."));
            return TR_FAIL;
        }
        bytesLeft_ -= std::min<uint64_t>(bytesLeft_, taken);
        // Short of the end of the stream the line feed was taken too.
        length_ = stream.eof() ? taken : taken - 1;
        lineHasReturn_ = std::memchr(line_, '\r', length_) != nullptr;
        bool comment = length_ >= 2 && line_[0] == '/' && line_[1] == '/';
        if (!comment) {
            position_ = 0;
            // Even an empty line hands one (empty) token over.
            do {
                std::string_view token = nextToken();
                if (token.size() > 1 && token[0] == '/' && token[1] == '/')
                    break;
                int result = parseToken(token);
                if (result == TR_FAIL || result == TR_DONE)
                    return result;
                if (result == TR_NEXT_LINE)
                    break;
            } while (position_ < length_);
        }
        if (stream.eof())
            return TR_NEXT;
    }
}

std::string_view MD5StreamReader::nextToken()
{
    uint32_t start = position_;
    if (start >= length_) {
        position_ = length_;
        return std::string_view();
    }
    // A blank ends the token and belongs to it; a tab ends it and begins the next.
    uint32_t end = length_;
    for (uint32_t i = start + 1; i < length_; ++i) {
        if (line_[i] == ' ') {
            end = i + 1;
            break;
        }
        if (line_[i] == '\t') {
            end = i;
            break;
        }
    }
    position_ = end;
    const char* text = line_ + start;
    uint32_t size = end - start;
    // Carriage returns are no separators and may stand inside a token: join its parts.
    if (lineHasReturn_ && std::memchr(text, '\r', size) != nullptr) {
        char* joined = scratch_[scratchTurn_];
        scratchTurn_ ^= 1;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < size; ++i) {
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                joined[kept++] = text[i];
        }
        return std::string_view(joined, kept);
    }
    // Otherwise separators stand only at the ends.
    while (size > 0 && (text[0] == ' ' || text[0] == '\t')) {
        ++text;
        --size;
    }
    while (size > 0 && text[size - 1] == ' ')
        --size;
    return std::string_view(text, size);
}

int MD5StreamReader::toInt(std::string_view token)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

float MD5StreamReader::toFloat(std::string_view token)
{
    // Powers of ten that a double holds exactly.
    static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = token.data();
    const char* end = p + token.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // The files write plain decimals: up to 15 digits make an exact integer, and one division
    // by an exact power of ten rounds once.
    uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits)
        mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p != end && *p == '.') {
        for (++p; p != end && *p >= '0' && *p <= '9'; ++p, ++digits, ++scale)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
    }
    if (digits > 0 && digits <= 15 && (p == end || (*p != 'e' && *p != 'E'))) {
        double value = double(mantissa) / exact[scale];
        return float(negative ? -value : value);
    }
    // Exponents, long mantissas, infinities: the library's reading. Text that is no number
    // reads as 0, as the formats' own tools read it.
    const char* first = token.data();
    if (first != token.data() + token.size() && *first == '+')
        ++first;
    float value = 0.0f;
    if (std::from_chars(first, token.data() + token.size(), value).ec != std::errc())
        return 0.0f;
    return value;
}

String MD5StreamReader::unquoted(std::string_view token)
{
    String name(token);
    name.removeAll('"');
    return name;
}

bool MD5StreamReader::beginsWith(std::string_view token, char a, char b, char c)
{
    return !token.empty() && (token[0] == a || token[0] == b || (c != '\0' && token[0] == c));
}

Quaternion MD5StreamReader::md5Rotation(float x, float y, float z)
{
    float rest = 1.0f - x * x - y * y - z * z;
    return Quaternion(x, y, z, rest < 0.0f ? 0.0f : -std::sqrt(rest));
}

String MD5StreamReader::besideIndex(const Model& model, const String& name)
{
    return getFileDirectory(model.name) + name;
}

} // namespace qalder

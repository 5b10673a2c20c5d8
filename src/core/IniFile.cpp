#include "core/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace qalder {

namespace {

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

enum class LineRead
{
    Line,
    End,
    TooLong,
    Failed
};

// One line without its line feed. A CR right before the line feed belongs to the line end,
// as it does for files written on systems with CR LF lines; other CRs stay in the text. A
// last line without a line feed is a line too.
LineRead readLine(FILE* file, char* buffer, uint32_t& length)
{
    length = 0;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) {
            if (std::ferror(file))
                return LineRead::Failed;
            return length == 0 ? LineRead::End : LineRead::Line;
        }
        if (c == '\n')
            return LineRead::Line;
        if (c == '\r') {
            int next = std::getc(file);
            if (next == '\n')
                return LineRead::Line;
            if (next != EOF)
                std::ungetc(next, file);
        }
        if (length == IniFile::MaxLineLength)
            return LineRead::TooLong;
        buffer[length++] = static_cast<char>(c);
    }
}

// Only blanks are trimmed; TABs are gone by now. An all-blank text gives the empty String.
String trimmed(const char* text, uint32_t length)
{
    uint32_t begin = 0;
    while (begin < length && text[begin] == ' ')
        ++begin;
    uint32_t end = length;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return String(text + begin, end - begin);
}

// The value as a 32-bit strtoul reads it: a minus sign negates modulo 2^32, and a magnitude
// beyond 32 bits saturates.
uint32_t toUnsigned(const String& text)
{
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > static_cast<long long>(UINT32_MAX) || value < -static_cast<long long>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// Null with the cause when the file cannot be read.
FileHandle openRegularFile(const String& path, String& cause)
{
    // A directory would open for reading and then fail on the first read.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        cause = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        cause = S_ISDIR(info.st_mode) ? "it is a directory" : "it is no regular file";
        return nullptr;
    }
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        cause = std::strerror(errno);
    return file;
}

} // namespace

bool IniFile::load(const String& path)
{
    String cause;
    FileHandle file = openRegularFile(path, cause);
    if (!file) {
        error_ = String("IniFile: Error opening ini file ", path, ": ", cause);
        return false;
    }

    // Editors on other systems open UTF-8 files with a byte-order mark: it is no part of the
    // first line, whose section header would otherwise go unseen.
    static const unsigned char ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    unsigned char head[3];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head ||
        std::memcmp(head, ByteOrderMark, sizeof head) != 0)
        std::rewind(file.get());

    // Keys before the first section header belong to the section with the empty name.
    String section;
    char buffer[MaxLineLength + 1];
    for (;;) {
        uint32_t length = 0;
        LineRead read = readLine(file.get(), buffer, length);
        if (read == LineRead::End)
            return true;
        if (read != LineRead::Line) {
            error_ = String("IniFile: Error while reading line. Make sure lines do not exceed ", String(MaxLineLength),
                            " characters.");
            return false;
        }
        if (length == 0)
            continue;
        String line(buffer, length);
        if (!parseLine(line, section))
            return false;
    }
}

bool IniFile::parseLine(String& line, String& section)
{
    line.removeAll('\t');
    line.removeAll('\r');
    if (line.isEmpty())
        return true;

    const char* text = line.c_str();
    uint32_t length = line.length();
    if (text[0] == '[') {
        if (length < 2 || text[length - 1] != ']') {
            error_ = "IniFile: IniFile is malformatted. Missing closing ']' after section begin '['\n";
            return false;
        }
        section = String(text + 1, length - 2);
        return true;
    }

    // Lines without '=' are comments or junk. Further '=' belong to the value.
    uint32_t equals = line.findFirst('=');
    if (equals == length)
        return true;
    store(section, trimmed(text, equals), trimmed(text + equals + 1, length - equals - 1));
    return true;
}

void IniFile::store(const String& section, const String& key, const String& value)
{
    qIniParam& param = sections_.getOrInsert(section).getOrInsert(key);
    param.text = value;
    param.unsignedValue = toUnsigned(value);
    param.floatValue = value.toFloat();
    param.boolValue = value.toBool();
}

const qIniParam* IniFile::getParam(const String& section, const String& key) const
{
    uint32_t s = sections_.find(section);
    if (s == sections_.count())
        return nullptr;
    const Section& keys = sections_.valueAt(s);
    uint32_t k = keys.find(key);
    if (k == keys.count())
        return nullptr;
    return &keys.valueAt(k);
}

const String* IniFile::getValue(const String& section, const String& key) const
{
    const qIniParam* param = getParam(section, key);
    return param ? &param->text : nullptr;
}

} // namespace qalder

/*
 * Exercises the script File type through the real host. Each case builds AngelScript source, runs
 * it with run(), and any expect() that fails in the script reports the failure. writeBytes and
 * readBytes let the C++ side prepare input files and check output byte for byte. The cases cover
 * numbers in both byte orders, integer widths, string and line reads, which open modes are
 * accepted, append and release, operations on a File that was never opened, and positions past 2
 * GiB.
 */
#include "ScriptTestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qalder;

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

/// Scripts on the real host; files live in the test's temporary directory (DIR).
class ScriptFileTest : public HostScriptTest
{
protected:
    // Binary mode writes exactly the given bytes with no newline translation. The temporary stream
    // closes at the end of the statement, so the file is complete before any script opens it.
    void writeBytes(const char* name, const Bytes& bytes) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // istreambuf_iterator copies raw bytes up to end of file without skipping whitespace. A
    // missing file gives an empty vector.
    Bytes readBytes(const char* name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Every case runs once per byte order against a single table of least-significant-first bytes.
TEST_F(ScriptFileTest, WritesAndReadsValuesInBothByteOrders)
{
    struct Case
    {
        const char* name;
        const char* write; // expression on File f
        const char* read;  // expression that must be true after reopening
        Bytes little;      // bytes without the flag
    };
    // In the last case the width of 12 is cut down to 8, so only eight 255 bytes are written, and
    // reading with width 12 still gives -1.
    const Case cases[] = {
        {"float 1.0", "f.writeFloat(1.0f)", "f.readFloat() == 1.0f", {0, 0, 128, 63}},
        {"double -2.5", "f.writeDouble(-2.5)", "f.readDouble() == -2.5", {0, 0, 0, 0, 0, 0, 4, 192}},
        {"int -2 in 2 bytes", "f.writeInt(-2, 2)", "f.readInt(2) == -2", {254, 255}},
        {"uint in 3 bytes", "f.writeUInt(0x010203, 3)", "f.readUInt(3) == 0x010203", {3, 2, 1}},
        {"uint64 in 8 bytes",
         "f.writeUInt(0x0102030405060708, 8)",
         "f.readUInt(8) == 0x0102030405060708",
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"count above 8 writes 8",
         "f.writeInt(-1, 12)",
         "f.readInt(12) == -1",
         {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", most significant byte first" : ", least first"));
            const char* flag = bigEndian ? "true" : "false";
            // Sets the byte order before opening, writes and expects a return of 1, closes, then
            // reopens value.bin for reading with the same File and checks the read expression.
            // Mode "w" overwrites the file from the previous iteration.
            std::string source = std::string("void main() {\n"
                                             "  File f;\n"
                                             "  f.mostSignificantByteFirst = ") +
                                 flag +
                                 ";\n"
                                 "  expect(f.open(\"DIR/value.bin\", \"w\") == 0);\n"
                                 "  expect(" +
                                 c.write +
                                 " == 1);\n"
                                 "  expect(f.close() == 0);\n"
                                 "  expect(f.open(\"DIR/value.bin\", \"r\") == 0);\n"
                                 "  expect(" +
                                 c.read + ");\n}\n";
            ASSERT_TRUE(run(source));
            // The most-significant-first bytes are the same list reversed: {3, 2, 1} becomes {1,
            // 2, 3}.
            Bytes expected = c.little;
            if (bigEndian)
                expected.assign(c.little.rbegin(), c.little.rend());
            EXPECT_EQ(readBytes("value.bin"), expected);
        }
    }
}

// Sign extension, traced: the big-endian bytes {128, 0, 1} form 0x800001 = 8388609. Its top bit is
// set, so subtracting 2^24 gives -8388607. A width above 8 consumes only 8 bytes, which leaves the
// final 9 for readUInt(1). A read that cannot fill its width returns 0 and leaves the file at its
// end.
TEST_F(ScriptFileTest, ReadsIntegersOfGivenWidth)
{
    struct Case
    {
        const char* name;
        Bytes file;
        bool bigEndian;
        const char* check; // expression on File f opened for reading
    };
    const Case cases[] = {
        {"little-endian 32767", {255, 127}, false, "f.readInt(2) == 32767"},
        {"little-endian sign extended", {0, 128}, false, "f.readInt(2) == -32768"},
        {"unsigned keeps high bytes 0", {0, 128}, false, "f.readUInt(2) == 32768"},
        {"big-endian 3 bytes sign extended", {128, 0, 1}, true, "f.readInt(3) == -8388607"},
        {"zero width reads nothing", {7}, false, "f.readInt(0) == 0 && f.readUInt(1) == 7"},
        {"short file gives 0", {1}, false, "f.readUInt(2) == 0 && f.isEndOfFile()"},
        {"width above 8 reads 8", {1, 0, 0, 0, 0, 0, 0, 0, 9}, false, "f.readUInt(20) == 1 && f.readUInt(1) == 9"},
        {"float from big-endian bytes", {63, 128, 0, 0}, true, "f.readFloat() == 1.0f"},
        {"double from a short file is 0", {63, 240}, true, "f.readDouble() == 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // in.bin is rewritten for every case, so no case depends on the one before it.
        writeBytes("in.bin", c.file);
        std::string source = std::string("void main() { File f; f.mostSignificantByteFirst = ") +
                             (c.bigEndian ? "true" : "false") +
                             "; expect(f.open(\"DIR/in.bin\", \"r\") == 0); expect(" + c.check + "); }";
        ASSERT_TRUE(run(source));
    }
}

// The file holds 'a', a zero byte, 'b' and 'c'. The expected strings are built with explicit
// lengths so that the zero byte is compared too.
TEST_F(ScriptFileTest, ReadStringTakesOnlyWhatRemains)
{
    writeBytes("text.bin", {'a', 0, 'b', 'c'});
    struct Case
    {
        const char* name;
        const char* body; // returns the String read from File f opened on text.bin
        std::string text;
        bool endOfFile;
    };
    // Reading exactly the 4 remaining bytes does not set end-of-file; asking for more does. A
    // count of 4000000000 still returns just the 4 bytes, and after setPos(2) the read starts at
    // 'b'.
    const Case cases[] = {
        {"part, zero byte kept", "f.readString(2)", std::string("a\0", 2), false},
        {"exactly the rest", "f.readString(4)", std::string("a\0bc", 4), false},
        {"more than remains", "f.readString(10)", std::string("a\0bc", 4), true},
        {"count near 4 GiB", "f.readString(4000000000)", std::string("a\0bc", 4), true},
        {"after a seek", "f.setPos(2) == 0 ? f.readString(100) : null", "bc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // endOfFile is a script global set before main returns, so the C++ side can read it with
        // global<bool>.
        std::string source = std::string("bool endOfFile;\n"
                                         "String@ main() {\n"
                                         "  File f;\n"
                                         "  expect(f.open(\"DIR/text.bin\", \"r\") == 0);\n"
                                         "  String@ s = ") +
                             c.body +
                             ";\n"
                             "  endOfFile = f.isEndOfFile();\n"
                             "  return s;\n}\n";
        ASSERT_TRUE(run(source, "String@ main()"));
        EXPECT_EQ(returnedText(), c.text);
        EXPECT_EQ(global<bool>("endOfFile"), c.endOfFile);
    }
}

// Each line comes back with its line feed, including "\r\n", with any zero byte inside it, and
// with all 600 characters of the long line. The final line, "last", has no line feed, and one more
// call gives an empty string.
TEST_F(ScriptFileTest, ReadLineKeepsLineFeedsAndLongLines)
{
    std::string longLine(600, 'x');
    std::string content = "one\r\n" + std::string("z\0z\n", 4) + longLine + "\nlast";
    writeBytes("lines.txt", Bytes(content.begin(), content.end()));
    const std::string expected[] = {"one\r\n", std::string("z\0z\n", 4), longLine + "\n", "last", ""};
    // f is a script global, so it stays open between calls. open() runs once through run, and
    // next() is then called directly for each expected line.
    std::string source = "File f;\n"
                         "void open() { expect(f.open(\"DIR/lines.txt\", \"r\") == 0); }\n"
                         "String@ next() { return f.readLine(); }\n";
    ASSERT_TRUE(run(source, "void open()"));
    for (const std::string& line : expected) {
        // Starts as a null reference; after the call its reference holds the returned String.
        Argument result(static_cast<qRefBase*>(nullptr));
        ASSERT_TRUE(
            host->executeScriptFunction(module_->GetFunctionByDecl("String@ next()"), nullptr, nullptr, 0, &result));
        auto* text = static_cast<String*>(result.reference.get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text->c_str(), text->length()), line);
    }
}

// Only "r", "w" and "a" are accepted. Reading finds Data.BIN under another case and through
// backslashes; the C++ literal "DIR\\\\DATA.bin" is the script literal "DIR\\DATA.bin", which is
// one backslash. Directories and /dev/null give -1, and close() repeats open's result: 0 when a
// file was open and -1 otherwise.
TEST_F(ScriptFileTest, OpensOnlyTheThreeModesAndRegularFiles)
{
    writeBytes("Data.BIN", {1, 2});
    fs::create_directory(path("Folder"));
    struct Case
    {
        const char* name;
        const char* file;
        const char* mode;
        int result;
    };
    const Case cases[] = {
        {"read", "DIR/Data.BIN", "r", 0},
        {"read, name in another case", "DIR/data.bin", "r", 0},
        {"read, backslash separator", "DIR\\\\DATA.bin", "r", 0},
        {"write creates", "DIR/new.bin", "w", 0},
        {"append", "DIR/Data.BIN", "a", 0},
        {"read of a missing file", "DIR/missing.bin", "r", -1},
        {"read with plus", "DIR/Data.BIN", "r+", -1},
        {"two letters", "DIR/Data.BIN", "rw", -1},
        {"upper case", "DIR/Data.BIN", "R", -1},
        {"empty mode", "DIR/Data.BIN", "", -1},
        {"directory", "DIR/Folder", "r", -1},
        {"directory for writing", "DIR/folder", "w", -1},
        {"device", "/dev/null", "r", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = std::string("void main() { File f; int r = f.open(\"") + c.file + "\", \"" + c.mode +
                             "\"); expect(r == " + std::to_string(c.result) + "); expect(f.close() == r); }";
        ASSERT_TRUE(run(source));
    }
    // Only the "w" case creates a file, and opening in "a" without writing leaves Data.BIN
    // unchanged.
    EXPECT_TRUE(fs::exists(path("new.bin")));
    EXPECT_EQ(readBytes("Data.BIN"), (Bytes{1, 2}));
}

TEST_F(ScriptFileTest, AppendsAndClosesOnLastRelease)
{
    writeBytes("log.txt", {'a'});
    // The handle is dropped without close(): the release flushes and closes.
    ASSERT_TRUE(run("void main() { File f; expect(f.open(\"DIR/log.txt\", \"a\") == 0);"
                    " expect(f.writeString(\"bc\") == 2); }"));
    // Turns the bytes into text so that a mismatch prints readably.
    std::string text;
    for (unsigned char b : readBytes("log.txt"))
        text += static_cast<char>(b);
    EXPECT_EQ(text, "abc");
}

// On a File that was never opened, calls returning an int status give -1, reads give 0 or an empty
// string, and isEndOfFile is true. The numeric writes return 0, where a successful write returns
// 1.
TEST_F(ScriptFileTest, WithoutAFileEveryOperationFails)
{
    ASSERT_TRUE(run(R"(
        void main()
        {
            File f;
            expect(f.close() == -1);
            expect(f.getSize() == -1);
            expect(f.getPos() == -1);
            expect(f.setPos(0) == -1);
            expect(f.movePos(1) == -1);
            expect(f.isEndOfFile());
            expect(f.readString(5).length() == 0);
            expect(f.readLine().length() == 0);
            expect(f.readInt(4) == 0);
            expect(f.readUInt(4) == 0);
            expect(f.readFloat() == 0);
            expect(f.readDouble() == 0);
            expect(f.writeString("x") == -1);
            expect(f.writeInt(1, 4) == 0);
            expect(f.writeUInt(1, 4) == 0);
            expect(f.writeFloat(1) == 0);
            expect(f.writeDouble(1) == 0);
        })"));
}

// 3 << 30 = 3221225472 bytes, past the 2 GiB that a signed 32-bit position can hold. 3000000000 +
// 221225468 = 3221225468, which is 4 bytes before the end. So readUInt(4) reads zeros without
// reaching end-of-file, and the next one-byte read passes the end and sets it.
TEST_F(ScriptFileTest, PositionsBeyond2GiBAreExact)
{
    // A sparse file: its size costs no disk space.
    const uintmax_t size = 3ull << 30;
    // Creates the file empty, then resize_file extends it to the full size.
    std::ofstream(path("big.bin")).close();
    fs::resize_file(path("big.bin"), size);
    ASSERT_TRUE(run(R"(
        void main()
        {
            File f;
            expect(f.open("DIR/big.bin", "a") == 0);
            expect(f.getSize() == 3221225472);
            expect(f.close() == 0);
            expect(f.open("DIR/big.bin", "r") == 0);
            expect(f.setPos(3000000000) == 0);
            expect(f.getPos() == 3000000000);
            expect(f.movePos(221225468) == 0);
            expect(f.getPos() == 3221225468);
            expect(f.readUInt(4) == 0);
            expect(!f.isEndOfFile());
            expect(f.readUInt(1) == 0);
            expect(f.isEndOfFile());
            expect(f.setPos(-1) == -1);
        })"));
}

} // namespace

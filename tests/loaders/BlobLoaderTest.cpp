/*
 * Loads a raw file through BlobLoader and checks that the blob keeps the name it was asked for and
 * holds exactly the file's bytes, for an empty file and for one with CR-LF pairs, bytes above 0x7f
 * and a zero byte.
 */
#include "loaders/blob/BlobLoader.h"
#include "resources/Blob.h"
#include "resources/ResourceFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace qalder;
using qalder::test::TempDir;

namespace {

TEST(BlobLoader, ReadsTheFileByteForByte)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"crlf and high bytes", std::string("void main()\r\n{\xc3\xa9}\r\n\0x", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream stream;
        ASSERT_TRUE(openResourceFile(dir.write("s.glsl", c.bytes).string(), stream));
        BlobLoader loader;
        // The name passed here differs in case from the file on disk, and the check below wants
        // the passed name.
        SharedPtr<Resource> resource = loader.Load(stream, "S.glsl");
        auto* blob = dynamic_cast<Blob*>(resource.get());
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->kind, 9);
        EXPECT_EQ(blob->name, String("S.glsl"));
        ASSERT_EQ(blob->size, c.bytes.size());
        // memcmp needs valid pointers even for zero bytes, so the empty case checks the size
        // alone.
        if (blob->size) {
            EXPECT_EQ(std::memcmp(blob->data, c.bytes.data(), blob->size), 0);
        }
    }
}

} // namespace

/*
 * Tests ASMessage, which writes the properties of a script object implementing iNetMessage into a
 * BitStream and reads them back into a new object of the same class. A shared script defines the
 * message classes. The fixture builds that script, creates objects, runs script functions on them
 * through the NetScriptHost, and reads bytes back through a prototype message. The tests cover the
 * bit cost of each property layout, a round trip of every supported type, properties refused on
 * write with a single warning, and forged or truncated input refused with an exception text.
 */
#include "network/ASMessage.h"

#include "network/transport/BitStream.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TreeMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalder {
namespace {

using Network::ASMessage;
using test::LogCapture;

// Message classes shared by the tests. Every class answers getType() with 7.
const char* const Classes = R"(
class Empty : iNetMessage { qUByte getType() { return 7; } }
class Flags : iNetMessage { bool a = true; int b = 0x12345678; bool c = true; qUByte getType() { return 7; } }
class Text : iNetMessage { bool a = true; String s; qUByte getType() { return 7; } }
class Placed : iNetMessage { Transform t; qUByte getType() { return 7; } }
class Node : iNetMessage { Node@ next; qUByte getType() { return 7; } }
class Linked : iNetMessage { int v; Linked@ next; qUByte getType() { return 7; } }
class Pair { qShort first = 0; String second; }
class Tree : iNetMessage { Tree@ a; Tree@ b; qUByte getType() { return 7; } }
class Every : iNetMessage {
    bool b; qByte i8; qUByte u8; qShort i16; qUShort u16; qInt i32; qUInt u32; qFloat f;
    qInt64 i64; qUInt64 u64; qDouble d; String s; Vector2 v2; Vector3 v3; Vector4 v4; Quaternion q;
    Transform t; Pair member; Pair@ handle; Pair@ none;
    qUByte getType() { return 7; }
}
class WithArray : iNetMessage { int[] values; qUByte getType() { return 7; } }
class WithEnum : iNetMessage { qNetPriority priority; qUByte getType() { return 7; } }
class WithStringHandle : iNetMessage { String@ s; qUByte getType() { return 7; } }

void fill(Every@ e) {
    e.b = true; e.i8 = -5; e.u8 = 250; e.i16 = -30000; e.u16 = 65000; e.i32 = -2000000000;
    e.u32 = 4000000000; e.f = 1.5f; e.i64 = -9000000000000; e.u64 = 18000000000000000000;
    e.d = 0.125; e.s = "h\xC3\xA9llo"; e.v2 = Vector2(1, 2); e.v3 = Vector3(3, 4, 5);
    e.v4 = Vector4(6, 7, 8, 9); e.q = Quaternion(0.5f, -0.5f, 0.5f, -0.5f);
    e.t.set_position(Vector3(10, 20, 30)); e.t.setScale(2, 3, 4);
    e.t.set_quaternion(Quaternion(0, 0.6f, 0, 0.8f));
    e.member.first = -7; e.member.second = "inner";
    @e.handle = Pair(); e.handle.first = 99; e.handle.second = "by handle";
}
String@ describe(Every@ e) {
    String r = "" + e.b + " " + e.i8 + " " + e.u8 + " " + e.i16 + " " + e.u16 + " " + e.i32 + " " + e.u32;
    r += " " + e.f + " " + e.i64 + " " + e.u64 + " " + e.d + " " + e.s;
    r += " " + e.v2.x + "," + e.v2.y + " " + e.v3.x + "," + e.v3.y + "," + e.v3.z;
    r += " " + e.v4.x + "," + e.v4.y + "," + e.v4.z + "," + e.v4.w;
    r += " " + e.q.x + "," + e.q.y + "," + e.q.z + "," + e.q.w;
    r += " " + e.t.position.x + "," + e.t.position.y + "," + e.t.position.z;
    r += " " + e.t.scale.x + "," + e.t.scale.y + "," + e.t.scale.z;
    r += " " + int(e.t.quaternion.y * 1000) + "," + int(e.t.quaternion.w * 1000);
    r += " " + e.member.first + " " + e.member.second;
    if (e.handle is null) r += " null"; else r += " " + e.handle.first + " " + e.handle.second;
    if (e.none is null) r += " null"; else r += " set";
    return r;
}
)";

// SetUp builds the shared classes and creates the host link that write and read need. A test may
// rebuild the module with extra functions.
class ASMessageTest : public test::ScriptFixture
{
protected:
    void SetUp() override
    {
        ASSERT_GE(build(Classes), 0);
        // Each write and read in these tests is passed this link.
        link = createNetScriptHost(*host);
    }
    // Classes with handles are collected types: the collector frees them, not their release.
    void TearDown() override { engine()->GarbageCollect(asGC_FULL_CYCLE); }

    /// A new object of the class, with one reference (taken over by the ASMessage made of it).
    asIScriptObject* make(const char* className)
    {
        asITypeInfo* type = module_->GetTypeInfoByName(className);
        return static_cast<asIScriptObject*>(engine()->CreateScriptObject(type));
    }
    // Type 7 matches getType() in each class of the script.
    ASMessage message(const char* className) { return ASMessage(make(className), 7); }

    void callWith(const char* declaration, asIScriptObject* object, Argument* result = nullptr)
    {
        Argument argument(static_cast<void*>(object));
        ASSERT_TRUE(
            host->executeScriptFunction(module_->GetFunctionByDecl(declaration), nullptr, &argument, 1, result));
    }
    std::string describe(asIScriptObject* object)
    {
        // A null reference argument receives the String@ that the script returns.
        Argument text(static_cast<qRefBase*>(nullptr));
        callWith("String@ describe(Every@)", object, &text);
        // text.reference keeps the returned String alive until its characters are copied into the
        // std::string.
        return static_cast<String*>(text.reference.get())->c_str();
    }

    /// Reads bytes (the id byte included) as the class; the exception's text, or "" and the
    /// object in `read`.
    std::string readAs(const char* className, const std::vector<uint8_t>& bytes, asIScriptObject** read = nullptr)
    {
        ASMessage prototype = message(className);
        BitStream in(bytes.data(), bytes.size());
        // Skips the id byte, so read starts at the first property. This means the bytes passed in
        // must begin with the id exactly as write put it there.
        in.skipBits(8);
        try {
            // On success the caller holds one reference to the new object. It is released here
            // unless it is handed out through read.
            asIScriptObject* object = prototype.read(in, *link);
            if (read)
                *read = object;
            else
                object->Release();
            return "";
        } catch (const ASMessage::Exception& e) {
            return e.what();
        }
    }

    SharedPtr<NetScriptHost> link;
};

TEST_F(ASMessageTest, LayoutCostsTheBitsOfEachProperty)
{
    struct Case
    {
        const char* name;
        const char* className;
        const char* setUp;
        size_t bits;
    };
    // Flags costs 1 + 32 + 1 bits after the id. Text costs a bool bit, a 16-bit length and 7 bits
    // that align the bytes, then 8 bits per byte, so "abc" adds 24. A scale of 1 within epsilon
    // saves 96 bits, the three floats of the scale. A null handle costs 1 bit, and a handle to a
    // Node whose own handle is null costs 2.
    const Case cases[] = {
        {"no properties", "Empty", "", 8},
        {"bool, int32, bool", "Flags", "", 8 + 34},
        {"empty String after a bool", "Text", "", 8 + 1 + 16 + 7},
        {"String of three bytes", "Text", "void set(Text@ m) { m.s = \"abc\"; }", 8 + 1 + 16 + 7 + 24},
        {"Transform of unit scale", "Placed", "", 8 + 149},
        {"Transform of scale 1 within epsilon", "Placed", "void set(Placed@ m) { m.t.setScale(0.99999994f); }",
         8 + 149},
        {"Transform with a scale", "Placed", "void set(Placed@ m) { m.t.setScale(2); }", 8 + 245},
        {"null handle", "Node", "", 8 + 1},
        {"handle to an object", "Node", "void set(Node@ m) { @m.next = Node(); }", 8 + 2},
        // The handle sits four bytes after the int, off a pointer's alignment.
        {"handle after an int", "Linked", "void set(Linked@ m) { @m.next = Linked(); @m.next.next = Linked(); }",
         8 + 32 + 1 + 32 + 1 + 32 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the module with its own set function appended, or with none when
        // setUp is empty.
        ASSERT_GE(build((std::string(Classes) + c.setUp).c_str()), 0);
        ASMessage m = message(c.className);
        if (*c.setUp)
            callWith((std::string("void set(") + c.className + "@)").c_str(), m.getObject());
        BitStream out;
        ASSERT_TRUE(m.write(out, *link));
        EXPECT_EQ(out.getWrittenBits(), c.bits);
        // The first byte carries the type plus 191.
        EXPECT_EQ(out.getBytes()[0], 198) << "type 7 travels as 191 + 7";
        // Reading back what was just written must raise no exception.
        EXPECT_EQ(readAs(c.className, out.getBytes()), "");
    }
}

TEST_F(ASMessageTest, EverySupportedTypeRoundTrips)
{
    ASMessage sent = message("Every");
    // fill gives each property a large or signed value and points the handle at a Pair.
    callWith("void fill(Every@)", sent.getObject());
    BitStream out;
    ASSERT_TRUE(sent.write(out, *link));

    asIScriptObject* received = nullptr;
    ASSERT_EQ(readAs("Every", out.getBytes(), &received), "");
    // Both objects are compared through the script's describe text, so every property, nested
    // member and handle is checked in one string.
    const std::string expected = describe(sent.getObject());
    EXPECT_EQ(describe(received), expected);
    // The comparison alone would also pass if both sides lost the handle, so the text must show
    // the Pair reached through it.
    EXPECT_NE(expected.find("99 by handle"), std::string::npos) << expected;
    // readAs handed its reference over to received.
    received->Release();
}

TEST_F(ASMessageTest, PropertiesThatCannotTravelAreRefusedWithAWarning)
{
    // cycle points a Node at itself. diamonds chains 24 Trees whose a and b share the next node.
    // huge doubles a one-byte String 16 times, giving 2^16 = 65536 bytes.
    ASSERT_GE(build((std::string(Classes) +
                     "void cycle(Node@ n) { @n.next = n; }\n"
                     "void diamonds(Tree@ t) { for (int i = 0; i < 24; ++i) { Tree n; @t.a = n; @t.b = n; @t = n; } }\n"
                     "void huge(Text@ t) { t.s = \"x\"; for (int i = 0; i < 16; ++i) t.s += t.s; }\n")
                        .c_str()),
              0);
    struct Case
    {
        const char* name;
        const char* className;
        const char* setUp;
        const char* warning;
    };
    const Case cases[] = {
        {"array", "WithArray", nullptr, "iNetMessage: property of type int[] currently not supported"},
        {"enumeration", "WithEnum", nullptr, "iNetMessage: property of type qNetPriority currently not supported"},
        {"handle to String", "WithStringHandle", nullptr,
         "iNetMessage: property of type String@ currently not supported"},
        {"String over 65535 bytes", "Text", "void huge(Text@)",
         "iNetMessage: a String of 65536 bytes is longer than 65535 and cannot be sent"},
        {"cycle of handles", "Node", "void cycle(Node@)",
         "iNetMessage: objects nested deeper than 32 levels cannot be sent"},
        // 25 objects, but some 2^25 paths through them, each read as an object of its own.
        {"chain of shared handles", "Tree", "void diamonds(Tree@)",
         "iNetMessage: messages of more than 4096 objects through handles cannot be sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASMessage m = message(c.className);
        if (c.setUp)
            callWith(c.setUp, m.getObject());
        LogCapture log;
        BitStream out;
        EXPECT_FALSE(m.write(out, *link));
        // One line: the write stops at the first property that cannot go.
        const std::string line = test::warningLine(c.warning);
        const size_t first = log.text().find(line);
        EXPECT_NE(first, std::string::npos) << log.text();
        EXPECT_EQ(log.text().find(line, first + 1), std::string::npos) << log.text();
        // The self-reference keeps the Node alive, so only this case needs to clear it before
        // release.
        if (c.setUp && std::string(c.className) == "Node") {
            asIScriptObject* node = m.getObject();
            // Break the cycle so that the object can go.
            *static_cast<asIScriptObject**>(node->GetAddressOfProperty(0)) = nullptr;
            node->Release();
        }
    }
}

TEST_F(ASMessageTest, ForgedAndTruncatedMessagesAreRefused)
{
    // The class name and the hint run together with no blank, exactly as the exception text reads.
    const std::string flags = "Failed to read object of type: Flagsmake sure the correct type is registered for type 7";
    const std::string node = "Failed to read object of type: Nodemake sure the correct type is registered for type 7";
    struct Case
    {
        const char* name;
        const char* className;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // Flags needs 34 bits after the id: three bytes give it 16 and five give it 32. The Text bytes
    // announce a String of 65535 bytes with only two left. treeMessage with 12 gives 4095 objects,
    // so 13 gives 8191, past the 4096 limit. WithArray fails before any byte is read.
    const Case cases[] = {
        {"truncated int", "Flags", {198, 0x89, 0x1A}, flags},
        {"missing last bit", "Flags", {198, 0x89, 0x1A, 0x2B, 0x3C}, flags},
        {"String longer than the packet",
         "Text",
         {198, 0xFF, 0xFF, 0x80, 'a', 'b'},
         "Failed to read object of type: Textmake sure the correct type is registered for type 7"},
        {"handles nested past the limit", "Node", std::vector<uint8_t>(200, 0xFF), node},
        {"more objects than allowed", "Tree", test::treeMessage(198, 13),
         "Failed to read object of type: Treemake sure the correct type is registered for type 7"},
        {"bytes after the last property",
         "Empty",
         {198, 1, 2, 3},
         "Message of type: Empty carries 3 bytes more than its properties"},
        {"a class that cannot be read",
         "WithArray",
         {198, 0},
         "Registered iNetMessage contains properties that are currently not supported: int[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // readAs returns the exception text, so each case checks both that the read fails and why.
        EXPECT_EQ(readAs(c.className, c.bytes), c.error);
    }
    // Within the limits a tree reads whole.
    EXPECT_EQ(readAs("Tree", test::treeMessage(198, 10)), "");
}

} // namespace
} // namespace qalder

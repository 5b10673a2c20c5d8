#include "tests/support/A3DSWriter.h"

#include <cstring>

namespace qalder::test::a3ds {

std::string u16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string u32(uint32_t v)
{
    return u16(uint16_t(v & 0xFFFF)) + u16(uint16_t(v >> 16));
}

std::string f32(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return u32(bits);
}

std::string chunk(uint16_t id, const std::string& payload)
{
    return u16(id) + u32(uint32_t(6 + payload.size())) + payload;
}

std::string cstr(const std::string& text)
{
    return text + '\0';
}

std::string vertexList(const std::vector<Vector3>& vertices)
{
    std::string payload = u16(uint16_t(vertices.size()));
    for (const Vector3& v : vertices)
        payload += f32(v.x) + f32(v.y) + f32(v.z);
    return chunk(0x4110, payload);
}

std::string faceList(const std::vector<Face>& faces, const std::string& children)
{
    std::string payload = u16(uint16_t(faces.size()));
    for (const Face& f : faces)
        payload += u16(f[0]) + u16(f[1]) + u16(f[2]) + u16(7);
    return chunk(0x4120, payload + children);
}

std::string smoothing(const std::vector<uint32_t>& masks)
{
    std::string payload;
    for (uint32_t m : masks)
        payload += u32(m);
    return chunk(0x4150, payload);
}

std::string materialGroup(const std::string& name, const std::vector<uint16_t>& faces)
{
    std::string payload = cstr(name) + u16(uint16_t(faces.size()));
    for (uint16_t f : faces)
        payload += u16(f);
    return chunk(0x4130, payload);
}

std::string texCoords(const std::vector<Vector2>& uvs)
{
    std::string payload = u16(uint16_t(uvs.size()));
    for (const Vector2& uv : uvs)
        payload += f32(uv.x) + f32(uv.y);
    return chunk(0x4140, payload);
}

std::string namedObject(const std::string& name, const std::string& meshChildren)
{
    return chunk(0x4000, cstr(name) + chunk(0x4100, meshChildren));
}

std::string material(const std::string& name, const std::string& rest)
{
    return chunk(0xAFFF, chunk(0xA000, cstr(name)) + rest);
}

std::string byteColor(uint8_t r, uint8_t g, uint8_t b)
{
    return chunk(0xA020, chunk(0x0011, std::string{char(r), char(g), char(b)}));
}

std::string floatColor(float r, float g, float b)
{
    return chunk(0xA020, chunk(0x0010, f32(r) + f32(g) + f32(b)));
}

std::string textureMap(const std::string& file)
{
    return chunk(0xA200, chunk(0xA300, cstr(file)));
}

std::string file3ds(const std::string& editorChildren)
{
    return chunk(0x4D4D, chunk(0x0002, u32(3)) + chunk(0x3D3D, chunk(0x3D3E, u32(3)) + editorChildren) +
                             chunk(0xB000, chunk(0xB008, u32(0) + u32(100))));
}

} // namespace qalder::test::a3ds

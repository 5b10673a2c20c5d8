#pragma once

#include "math/Vector2.h"
#include "math/Vector3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// Writes 3DS files chunk by chunk for tests and benchmarks: every chunk is a 16-bit id, a
/// 32-bit length that counts the 6-byte header, then its payload; all numbers little-endian.
namespace qalder::test::a3ds {

using Face = std::array<uint16_t, 3>;

/// The bytes of one number.
std::string u16(uint16_t v);
std::string u32(uint32_t v);
std::string f32(float f);
/// The header, then the payload.
std::string chunk(uint16_t id, const std::string& payload);
/// A name with its terminating NUL.
std::string cstr(const std::string& text);
/// 0x4110: count, then x, y, z per vertex.
std::string vertexList(const std::vector<Vector3>& vertices);
/// 0x4120: count, then a, b, c and a flags word per face, then the children (0x4130, 0x4150).
std::string faceList(const std::vector<Face>& faces, const std::string& children = "");
/// 0x4150: one smoothing-group mask per face.
std::string smoothing(const std::vector<uint32_t>& masks);
/// 0x4130: material name, count, face indices.
std::string materialGroup(const std::string& name, const std::vector<uint16_t>& faces);
/// 0x4140: count, then u, v per vertex.
std::string texCoords(const std::vector<Vector2>& uvs);
/// 0x4000 holding one 0x4100 triangle mesh.
std::string namedObject(const std::string& name, const std::string& meshChildren);
/// 0xAFFF: the name chunk 0xA000, then the rest.
std::string material(const std::string& name, const std::string& rest = "");
/// 0xA020 holding a 0x0011 colour of three bytes.
std::string byteColor(uint8_t r, uint8_t g, uint8_t b);
/// 0xA020 holding a 0x0010 colour of three floats.
std::string floatColor(float r, float g, float b);
/// 0xA200 holding the 0xA300 file name.
std::string textureMap(const std::string& file);
/// 0x4D4D with the file version 0x0002, then the editor chunk 0x3D3D with its mesh version
/// 0x3D3E and the given children, then a keyframe chunk 0xB000 (holding the frame range
/// 0xB008) that is skipped.
std::string file3ds(const std::string& editorChildren);

} // namespace qalder::test::a3ds

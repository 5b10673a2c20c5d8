#pragma once

#include <cstdint>

/// The form in which the importer process hands back the scene assimp imported: what the scene
/// builder reads of an aiScene and nothing more, in native byte order without padding.
///
///   header: "QSCN", u32 version, u32 scene flags, then for each of AXIS_KEYS u8 present, i32 value
///   u32 materials: u8 MaterialFlags, str name, f32 diffuse[3], f32 factor,
///                  u32 textures: str path, u8 has UV transform, f32 translation[2], scaling[2], rotation
///   u32 meshes: u32 material, u32 vertices, u8 MeshFlags, pad, f32 positions[3 * vertices], then as the
///               flags say normals, tangents and bitangents, UVs (3 each), colours (4 each);
///               u32 faces: u32 corners, u32 indices[corners];
///               u32 bones: str name, f32 offset[16], u32 weights, pad: u32 vertex, f32 weight
///   u32 animations: str name, f64 duration, f64 ticks per second,
///                   u32 channels: str node, u32 keys: f64 time, f32 position[3];
///                                 u32 keys: f64 time, f32 rotation[4] (w, x, y, z);
///                                 u32 keys: f64 time, f32 scaling[3]
///   u32 cameras: str name; u32 lights: str name
///   nodes, depth first from the root: str name, f32 transform[16], u32 meshes: u32 index,
///               u8 NodeFlags, i32 attribute index, u32 children; at most MAX_NODE_DEPTH levels
///               below the root, pivot helpers counted as placeOf counts them (SceneNodes.h)
/// where str is u32 length and that many bytes, at most MAX_NAME, and pad the zero bytes (up to 3)
/// that bring the next byte to a multiple of four from the start: the game reads those arrays in
/// place.
namespace qalder::fbx::imported {

inline constexpr char MAGIC[4] = {'Q', 'S', 'C', 'N'};
inline constexpr uint32_t VERSION = 2;
/// Longer names than assimp's strings hold are no output of assimp.
inline constexpr uint32_t MAX_NAME = 1023;

/// The scene metadata the builder reads for the axis conversion, in this order.
inline constexpr const char* AXIS_KEYS[4] = {"UpAxis", "UpAxisSign", "CoordAxis", "CoordAxisSign"};

enum MaterialFlags : uint8_t
{
    MATERIAL_NAME = 1,
    MATERIAL_DIFFUSE = 2,
    MATERIAL_FACTOR = 4,
};

enum MeshFlags : uint8_t
{
    MESH_NORMALS = 1,
    MESH_TANGENTS = 2,
    MESH_UVS = 4,
    MESH_COLORS = 8,
};

/// FBX node metadata: "IsNull" (a bool) and "DefaultAttributeIndex" (an i32).
enum NodeFlags : uint8_t
{
    NODE_HAS_IS_NULL = 1,
    NODE_IS_NULL = 2,
    NODE_HAS_ATTRIBUTE_INDEX = 4,
};

} // namespace qalder::fbx::imported

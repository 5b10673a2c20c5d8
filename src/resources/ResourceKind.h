#pragma once

namespace qalder {

/// What a Resource is, as its kind number. The numbers are fixed: typed getters and loaders
/// compare them, and 5 and 7 are unused.
enum ResourceKind : int
{
    /// A shader set or a mesh built in code without a name: never handed out by kind.
    RK_UNTYPED = 0,
    RK_BITMAP_FONT = 1,
    /// A material, and the blueprint the pool caches for it.
    RK_MATERIAL = 2,
    /// A named mesh.
    RK_MESH = 3,
    /// A model, and the blueprint the pool caches for it.
    RK_MODEL = 4,
    RK_SHADER = 6,
    RK_TEXTURE = 8,
    /// A blob read whole from a file.
    RK_BLOB = 9,
    RK_MODEL_ANIMATION = 10,
    RK_OBJECT_ANIMATION = 11,
    /// A sound (a blob of samples).
    RK_SOUND = 12,
};

} // namespace qalder

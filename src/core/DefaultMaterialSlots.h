// The deferred renderer's default materials: one slot per key of section GL4Deferred of
// "config.ini", listed once here for the configuration's fields, the slot names and the renderer.

#pragma once

#include <cstdint>

// What the renderer says, once, of a light material that it needs and that the configuration
// left empty: the key, and what goes undrawn for want of it.
#define Q_UNDRAWN_WITHOUT(key, what) #key " in section GL4Deferred of config.ini names no material: " what

// The slots in slot order: X(key, load rank, warning). The key names the slot, its configuration
// key and its EngineConfig field; the load rank is its place in the order the renderer loads the
// slots in; the warning is what the renderer says when it needs the slot and it is empty: every
// time a surface falls back to it (null: the fatal error alone), once for a light it cannot draw.
#define Q_DEFAULT_MATERIAL_SLOTS(X)                                                                                    \
    X(BaseLightMat, 0,                                                                                                 \
      Q_UNDRAWN_WITHOUT(BaseLightMat, "the base light of views without a directional light is not drawn"))             \
    X(EnvironmentLightMat, 1,                                                                                          \
      Q_UNDRAWN_WITHOUT(EnvironmentLightMat, "a view's first directional light, when it casts no shadow, "             \
                                             "and the environment light are not drawn"))                               \
    X(EnvironmentShadowMat, 2,                                                                                         \
      Q_UNDRAWN_WITHOUT(EnvironmentShadowMat, "a view's first directional light, when it casts shadows, "              \
                                              "and the environment light are not drawn"))                              \
    X(PickingMat, 3, nullptr)                                                                                          \
    X(PickingTexturedMat, 4, nullptr)                                                                                  \
    X(DefaultDirectionalLightMat, 5,                                                                                   \
      Q_UNDRAWN_WITHOUT(DefaultDirectionalLightMat,                                                                    \
                        "directional lights after a view's first are not drawn when they cast no shadow"))             \
    X(DefaultDirectionalShadowMat, 6,                                                                                  \
      Q_UNDRAWN_WITHOUT(DefaultDirectionalShadowMat,                                                                   \
                        "directional lights after a view's first are not drawn when they cast shadows"))               \
    X(DefaultSpotLightMat, 8,                                                                                          \
      Q_UNDRAWN_WITHOUT(DefaultSpotLightMat, "spot lights without a shadow map are not drawn"))                        \
    X(DefaultPointLightMat, 7, Q_UNDRAWN_WITHOUT(DefaultPointLightMat, "point lights are not drawn"))                  \
    X(DeferredSkinMat, 10, "No material configured for normal skin. Please specify 'DeferredSkinMat' in config")       \
    X(DeferredSkinTextureMat, 11,                                                                                      \
      "No material configured for normal skin. Please specify 'DeferredSkinTextureMat' in config")                     \
    X(DeferredOpaqueMat, 12, nullptr)                                                                                  \
    X(DeferredTextureMat, 13,                                                                                          \
      "No material configured for normal opaque. Please specify 'DeferredTextureMat' in config")                       \
    X(DeferredTransparentMat, 14,                                                                                      \
      "No material configured for normal transparent. Please specify 'DeferredTransparentMat' in config")              \
    X(DefaultSpotLightShadowMat, 9,                                                                                    \
      Q_UNDRAWN_WITHOUT(DefaultSpotLightShadowMat, "spot lights with a shadow map are not drawn"))                     \
    X(UnlitMat, 15, nullptr)                                                                                           \
    X(UnlitTextureMat, 16,                                                                                             \
      "No material configured for Additive/Emissive Opaque. Please specify 'UnlitTextureMat' in config")               \
    X(UnlitTransparentMat, 17,                                                                                         \
      "No material configured for Additive/Emissive Transparent. Please specify 'UnlitTransparentMat' in config")      \
    X(UnlitTranslucentMat, 18,                                                                                         \
      "No material configured for Additive/Emissive Translucent. Please specify 'UnlitTranslucentMat' in config")

namespace qalder {

/// A default-material slot, numbered by its place in Q_DEFAULT_MATERIAL_SLOTS.
enum class DefaultMaterialSlot : uint32_t
{
#define Q_DEFAULT_MATERIAL_SLOT_NAME(key, rank, warning) key,
    Q_DEFAULT_MATERIAL_SLOTS(Q_DEFAULT_MATERIAL_SLOT_NAME)
#undef Q_DEFAULT_MATERIAL_SLOT_NAME
};

#define Q_DEFAULT_MATERIAL_SLOT_ONE(key, rank, warning) +1
inline constexpr uint32_t DefaultMaterialSlotCount = 0 Q_DEFAULT_MATERIAL_SLOTS(Q_DEFAULT_MATERIAL_SLOT_ONE);
#undef Q_DEFAULT_MATERIAL_SLOT_ONE

} // namespace qalder

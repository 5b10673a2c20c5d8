#version 420 core
// Shadow maps hold reversed depth: the caster nearest to the light is stored as the largest
// value (cleared to 0, drawn with GL_GREATER), and the depth textures compare with GL_GEQUAL,
// so a lookup answers 1 where the point is at least as near to the light as the stored caster.

/// Where a point falls in a shadow map, as texture coordinates and reference depth; false when
/// it lies outside the map. The point is first moved off its surface, along its normal and
/// towards the light, by a texel or two (unitsPerTexel: world units one texel spans there), so
/// that a surface does not shadow itself.
bool shadowTexel(mat4 worldToShadow, vec3 position, vec3 normal, vec3 toLight, float unitsPerTexel, out vec3 texel)
{
    vec4 projected = worldToShadow * vec4(position + (normal * 1.5 + toLight) * unitsPerTexel, 1.0);
    texel = vec3(0.0);
    // Also a matrix that was never set: it maps everything to 0.
    if (projected.w <= 0.0)
        return false;
    texel = projected.xyz / projected.w;
    return !(any(lessThan(texel, vec3(0.0))) || any(greaterThan(texel, vec3(1.0))));
}

/// The lit fraction of a point in a shadow map, or -1 when the point lies outside the map.
float shadowLookup(sampler2DShadow map, mat4 worldToShadow, vec3 position, vec3 normal, vec3 toLight,
                   float unitsPerTexel)
{
    vec3 texel;
    if (!shadowTexel(worldToShadow, position, normal, toLight, unitsPerTexel, texel))
        return -1.0;
    return texture(map, texel);
}

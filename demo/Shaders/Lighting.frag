#version 420 core
// What every lighting program shares: the G-buffer read at this pixel (its textures on units
// 0 to 2, see GBuffer.frag) and the diffuse term. The window's G-buffer has the window's size,
// so the window pixel is the texel whatever the viewport.

layout(binding = 0) uniform sampler2D gPositionMap;
layout(binding = 1) uniform sampler2D gNormalMap;
layout(binding = 2) uniform sampler2D gAlbedoMap;

uniform vec3 qCameraPos;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo)
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    position = texelFetch(gPositionMap, pixel, 0).xyz + qCameraPos;
    normal = texelFetch(gNormalMap, pixel, 0).xyz;
    albedo = texelFetch(gAlbedoMap, pixel, 0).rgb;
}

/// Lambert's term for light arriving from toLight (a unit vector).
float diffuse(vec3 normal, vec3 toLight)
{
    return max(dot(normal, toLight), 0.0);
}

/// Full at the light, nothing from range on, smooth in between.
float rangeFalloff(float distance, float range)
{
    float left = clamp(1.0 - distance / max(range, 1e-6), 0.0, 1.0);
    return left * left;
}

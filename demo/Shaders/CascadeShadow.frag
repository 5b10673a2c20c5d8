#version 420 core
// A directional light's three cascades on units 3 to 5, each an orthographic view fitted
// around a slice of the camera's view, nearest slice first.

layout(binding = 3) uniform sampler2DShadow shadowCascade0;
layout(binding = 4) uniform sampler2DShadow shadowCascade1;
layout(binding = 5) uniform sampler2DShadow shadowCascade2;

uniform mat4 qWorldToShadow0;
uniform mat4 qWorldToShadow1;
uniform mat4 qWorldToShadow2;

bool shadowTexel(mat4 worldToShadow, vec3 position, vec3 normal, vec3 toLight, float unitsPerTexel, out vec3 texel);

/// World units per texel: the map's width over the world width that the matrix spreads over
/// 0 to 1.
float cascadeTexel(sampler2DShadow map, mat4 worldToShadow)
{
    float scale = length(vec3(worldToShadow[0][0], worldToShadow[1][0], worldToShadow[2][0]));
    return 1.0 / max(scale * float(textureSize(map, 0).x), 1e-6);
}

/// The lit fraction from the first cascade that holds the point (the sharpest one); points
/// that none holds are lit. The cascade is chosen from the matrices alone, so that a pixel
/// samples one map.
float cascadeShadow(vec3 position, vec3 normal, vec3 toLight)
{
    vec3 texel0, texel1, texel2;
    bool in0 = shadowTexel(qWorldToShadow0, position, normal, toLight, cascadeTexel(shadowCascade0, qWorldToShadow0),
                           texel0);
    bool in1 = shadowTexel(qWorldToShadow1, position, normal, toLight, cascadeTexel(shadowCascade1, qWorldToShadow1),
                           texel1);
    bool in2 = shadowTexel(qWorldToShadow2, position, normal, toLight, cascadeTexel(shadowCascade2, qWorldToShadow2),
                           texel2);
    if (in0)
        return texture(shadowCascade0, texel0);
    if (in1)
        return texture(shadowCascade1, texel1);
    if (in2)
        return texture(shadowCascade2, texel2);
    return 1.0;
}

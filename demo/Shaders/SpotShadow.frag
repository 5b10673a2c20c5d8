#version 420 core
// A spot light's shadow map on unit 3, seen by a square perspective camera whose field of
// view is the cone's full angle.

layout(binding = 3) uniform sampler2DShadow spotShadowMap;

uniform mat4 qWorldToShadow0;
uniform float qLightFalloff;

float shadowLookup(sampler2DShadow map, mat4 worldToShadow, vec3 position, vec3 normal, vec3 toLight,
                   float unitsPerTexel);

/// The lit fraction of the point; points outside the map are lit.
float spotShadow(vec3 position, vec3 normal, vec3 lightPosition)
{
    vec3 toLight = lightPosition - position;
    float distance = length(toLight);
    toLight = distance > 1e-6 ? toLight / distance : vec3(0.0);
    // qLightFalloff is the cosine of half the cone: the map is 2 tan(half) wide per unit of
    // distance.
    float cosine = clamp(qLightFalloff, 0.05, 1.0);
    float tangent = sqrt(1.0 - cosine * cosine) / cosine;
    float unitsPerTexel = 2.0 * distance * tangent / float(textureSize(spotShadowMap, 0).x);
    float lit = shadowLookup(spotShadowMap, qWorldToShadow0, position, normal, toLight, unitsPerTexel);
    return lit >= 0.0 ? lit : 1.0;
}

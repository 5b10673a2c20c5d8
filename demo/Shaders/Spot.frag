#version 420 core
// A spot light's share before shadows: range falloff, the cone along the light's +Y axis
// (full inside innerAngle, none outside angle) and the diffuse term.

uniform vec4 qLightColor;
uniform float qLightRange;
uniform float qLightFalloff;
uniform float qLightCoefficient;
uniform mat4 qModelXform;

float diffuse(vec3 normal, vec3 toLight);
float rangeFalloff(float distance, float range);

vec3 spotLight(vec3 position, vec3 normal)
{
    vec3 toLight = qModelXform[3].xyz - position;
    float distance = length(toLight);
    if (distance <= 1e-6)
        return qLightColor.rgb;
    toLight /= distance;
    float cosine = dot(-toLight, normalize(qModelXform[1].xyz));
    // An inner angle not below the outer one gives no usable coefficient: a hard edge.
    float cone = qLightCoefficient > 0.0 && !isinf(qLightCoefficient)
                     ? clamp((cosine - qLightFalloff) * qLightCoefficient, 0.0, 1.0)
                     : step(qLightFalloff, cosine);
    return qLightColor.rgb * diffuse(normal, toLight) * rangeFalloff(distance, qLightRange) * cone;
}

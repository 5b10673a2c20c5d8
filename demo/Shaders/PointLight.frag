#version 420 core
// A point light's share at the pixels its volume marked, added to the image.

uniform vec4 qLightColor;
uniform float qLightRange;
uniform mat4 qModelXform;

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);
float diffuse(vec3 normal, vec3 toLight);
float rangeFalloff(float distance, float range);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    vec3 toLight = qModelXform[3].xyz - position;
    float distance = length(toLight);
    float lit = distance > 1e-6 ? diffuse(normal, toLight / distance) : 1.0;
    colour = vec4(albedo * qLightColor.rgb * lit * rangeFalloff(distance, qLightRange), 1.0);
}

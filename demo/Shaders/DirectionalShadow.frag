#version 420 core
// A further directional light, shadowed by its cascades, added to the image.

uniform vec4 qLightColor;
uniform vec3 qLightDir;

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);
float diffuse(vec3 normal, vec3 toLight);
float cascadeShadow(vec3 position, vec3 normal, vec3 toLight);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    vec3 toLight = normalize(qLightDir);
    float lit = diffuse(normal, toLight) * cascadeShadow(position, normal, toLight);
    colour = vec4(albedo * qLightColor.rgb * lit, 1.0);
}

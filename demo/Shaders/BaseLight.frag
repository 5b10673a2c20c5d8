#version 420 core
// The base light alone, when the view has no directional light.

uniform float qBaseLightLevel;

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    colour = vec4(albedo * qBaseLightLevel, 1.0);
}

#version 420 core
// The first directional light together with the base light, drawn without blending.

uniform float qBaseLightLevel;
uniform vec4 qLightColor;
uniform vec3 qLightDir;

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);
float diffuse(vec3 normal, vec3 toLight);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    vec3 light = qLightColor.rgb * diffuse(normal, normalize(qLightDir));
    colour = vec4(albedo * (qBaseLightLevel + light), 1.0);
}

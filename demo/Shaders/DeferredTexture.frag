#version 420 core
// Geometry pass with the material's texture (unit 0) tinted by its colour.

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;

uniform vec4 qColor;
layout(binding = 0) uniform sampler2D diffuseMap;

void writeGBuffer(vec3 worldPosition, vec3 worldNormal, vec3 albedo);

void main()
{
    writeGBuffer(worldPosition, worldNormal, qColor.rgb * texture(diffuseMap, uv).rgb);
}

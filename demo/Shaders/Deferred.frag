#version 420 core
// Geometry pass without textures: the material colour is the albedo.

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;

uniform vec4 qColor;

void writeGBuffer(vec3 worldPosition, vec3 worldNormal, vec3 albedo);

void main()
{
    writeGBuffer(worldPosition, worldNormal, qColor.rgb);
}

#version 420 core
// Geometry pass of transparent surfaces: texels under half alpha are cut out (also from
// shadow maps, which draw with the same program).

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;

uniform vec4 qColor;
layout(binding = 0) uniform sampler2D diffuseMap;

void writeGBuffer(vec3 worldPosition, vec3 worldNormal, vec3 albedo);

void main()
{
    vec4 colour = qColor * texture(diffuseMap, uv);
    if (colour.a < 0.5)
        discard;
    writeGBuffer(worldPosition, worldNormal, colour.rgb);
}

#version 420 core
// As Picking.frag, but texels of the surface's texture (unit 0) under half alpha are holes
// that cannot be picked.

in vec3 worldPosition;
in vec2 uv;

uniform uint qObjectID;
uniform vec3 qCameraPos;
layout(binding = 0) uniform sampler2D diffuseMap;

layout(location = 0) out uvec2 pick;

void main()
{
    if (texture(diffuseMap, uv).a < 0.5)
        discard;
    pick = uvec2(qObjectID, floatBitsToUint(distance(worldPosition, qCameraPos)));
}

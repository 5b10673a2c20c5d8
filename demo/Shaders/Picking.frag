#version 420 core
// Channel 0: the object id; channel 1: the bits of the float distance from the camera.

in vec3 worldPosition;
in vec2 uv;

uniform uint qObjectID;
uniform vec3 qCameraPos;

layout(location = 0) out uvec2 pick;

void main()
{
    pick = uvec2(qObjectID, floatBitsToUint(distance(worldPosition, qCameraPos)));
}

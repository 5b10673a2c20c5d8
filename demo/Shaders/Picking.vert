#version 420 core
// The id pass: surfaces drawn into the object-id target (two unsigned channels).

layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texCoord;

uniform mat4 qModelViewProj;
uniform mat4 qModelXform;

out vec3 worldPosition;
out vec2 uv;

void main()
{
    worldPosition = (qModelXform * vec4(position, 1.0)).xyz;
    uv = texCoord;
    gl_Position = qModelViewProj * vec4(position, 1.0);
}

#version 420 core
// Emissive and additive surfaces, drawn forward into the lit image.

layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texCoord;

uniform mat4 qModelViewProj;

out vec2 uv;

void main()
{
    uv = texCoord;
    gl_Position = qModelViewProj * vec4(position, 1.0);
}

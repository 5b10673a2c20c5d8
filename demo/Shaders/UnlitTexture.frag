#version 420 core
// The material's texture (unit 0) tinted by its colour.

in vec2 uv;

uniform vec4 qColor;
layout(binding = 0) uniform sampler2D diffuseMap;

layout(location = 0) out vec4 colour;

void main()
{
    colour = qColor * texture(diffuseMap, uv);
}

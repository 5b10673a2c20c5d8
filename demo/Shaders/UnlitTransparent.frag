#version 420 core
// Texels under half alpha are cut out; the rest is drawn solid.

in vec2 uv;

uniform vec4 qColor;
layout(binding = 0) uniform sampler2D diffuseMap;

layout(location = 0) out vec4 colour;

void main()
{
    vec4 texel = qColor * texture(diffuseMap, uv);
    if (texel.a < 0.5)
        discard;
    colour = vec4(texel.rgb, 1.0);
}

#version 420 core
// The tinted texture with premultiplied alpha for the translucent pass's blending.

in vec2 uv;

uniform vec4 qColor;
layout(binding = 0) uniform sampler2D diffuseMap;

layout(location = 0) out vec4 colour;

void main()
{
    vec4 texel = qColor * texture(diffuseMap, uv);
    colour = vec4(texel.rgb * texel.a, texel.a);
}

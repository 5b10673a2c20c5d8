#version 420 core
// The material colour with premultiplied alpha, which the translucent pass blends with
// (GL_ONE, GL_ONE_MINUS_SRC_ALPHA) and the additive pass adds. Also draws debug lines.

in vec2 uv;

uniform vec4 qColor;

layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(qColor.rgb * qColor.a, qColor.a);
}

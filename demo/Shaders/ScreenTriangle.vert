#version 420 core
// Full-screen passes (base light, directional lights): the screen triangle's corners are
// already in clip space. It lies on the far plane, so under the pass's GL_GREATER depth test
// it lights only pixels that the geometry pass covered.

layout(location = 0) in vec3 position;

void main()
{
    gl_Position = vec4(position.xy, 1.0, 1.0);
}

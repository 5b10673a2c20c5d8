#version 420 core
// Emissive and additive surfaces, drawn forward into the lit image.

layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texCoord;

// The model matrix comes with each instance, its rows as the columns of a mat3x4; the camera's
// view-projection from the view block.
layout(location = 6) in mat3x4 qInstanceXform;
layout(std140, binding = 4) uniform qViewBlock
{
    mat4 qViewProj;
};

out vec2 uv;

void main()
{
    uv = texCoord;
    gl_Position = qViewProj * vec4(vec4(position, 1.0) * qInstanceXform, 1.0);
}

#version 420 core
// Geometry pass of unskinned surfaces: world position, normal and texture coordinate for the
// G-buffer writers.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;

// The model and normal matrices come with each instance; the camera's view-projection from the
// view block.
layout(location = 6) in mat4 qInstanceXform;
layout(location = 10) in mat3 qInstanceNormal;
layout(std140, binding = 4) uniform qViewBlock
{
    mat4 qViewProj;
};

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main()
{
    vec4 world = qInstanceXform * vec4(position, 1.0);
    worldPosition = world.xyz;
    // The model's inverse transpose, which keeps normals upright under unequal scales.
    worldNormal = qInstanceNormal * normal;
    uv = texCoord;
    gl_Position = qViewProj * world;
}

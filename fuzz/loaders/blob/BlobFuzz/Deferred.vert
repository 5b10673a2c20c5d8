#version 420 core
// Geometry pass of unskinned surfaces: world position, normal and texture coordinate for the
// G-buffer writers.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;

uniform mat4 qModelViewProj;
uniform mat4 qModelXform;

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main()
{
    worldPosition = (qModelXform * vec4(position, 1.0)).xyz;
    // The inverse transpose keeps normals upright under unequal scales.
    worldNormal = transpose(inverse(mat3(qModelXform))) * normal;
    uv = texCoord;
    gl_Position = qModelViewProj * vec4(position, 1.0);
}

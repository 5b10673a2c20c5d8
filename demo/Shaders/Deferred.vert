#version 420 core
// Geometry pass of unskinned surfaces: world position, normal and texture coordinate for the
// G-buffer writers.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;

// The model matrix comes with each instance, its rows as the columns of a mat3x4 (its last row
// is 0, 0, 0, 1); the camera's view-projection from the view block.
layout(location = 6) in mat3x4 qInstanceXform;
layout(std140, binding = 4) uniform qViewBlock
{
    mat4 qViewProj;
};

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main()
{
    worldPosition = vec4(position, 1.0) * qInstanceXform;
    // A model matrix is a rotation times a scale: its inverse transpose, which keeps normals
    // upright under unequal scales, is each column over its squared length. A column scaled to
    // nothing turns no normal.
    mat3 model = transpose(mat3(qInstanceXform));
    vec3 length2 = vec3(dot(model[0], model[0]), dot(model[1], model[1]), dot(model[2], model[2]));
    vec3 inverse = vec3(length2.x > 0.0 ? 1.0 / length2.x : 0.0, length2.y > 0.0 ? 1.0 / length2.y : 0.0,
                        length2.z > 0.0 ? 1.0 / length2.z : 0.0);
    worldNormal = model * (normal * inverse);
    uv = texCoord;
    gl_Position = qViewProj * vec4(worldPosition, 1.0);
}

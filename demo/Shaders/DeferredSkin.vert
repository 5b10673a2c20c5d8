#version 420 core
// Geometry pass of skinned surfaces: the bind-pose vertex moved by up to four of the skinning
// matrices that the device writes over the start of the matrix block.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in ivec4 boneIndices;

// The whole 6400-byte buffer: room for 100 matrices.
layout(std140, binding = 3) uniform qMatrixBlock
{
    mat4 qBones[100];
};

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
    mat4 skin = mat4(1.0);
    float total = dot(boneWeights, vec4(1.0));
    // A vertex without weights stays in its bind pose; indices past the block would read
    // whatever lies there.
    if (total > 1e-6) {
        ivec4 bone = clamp(boneIndices, ivec4(0), ivec4(99));
        skin = (qBones[bone.x] * boneWeights.x + qBones[bone.y] * boneWeights.y + qBones[bone.z] * boneWeights.z +
                qBones[bone.w] * boneWeights.w) /
               total;
    }
    vec4 world = qInstanceXform * (skin * vec4(position, 1.0));
    worldPosition = world.xyz;
    worldNormal = qInstanceNormal * (mat3(skin) * normal);
    uv = texCoord;
    gl_Position = qViewProj * world;
}

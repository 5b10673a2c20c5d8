#version 420 core
// Geometry pass of skinned surfaces: the bind-pose vertex moved by up to four of the instance's
// skinning matrices.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in ivec4 boneIndices;

// The model matrix comes with each instance, its rows as the columns of a mat3x4 (its last row
// is 0, 0, 0, 1), and where its skinning matrices start among the palettes, a matrix per four
// texels; an instance without them stays in its bind pose. The camera's view-projection comes
// from the view block.
layout(location = 6) in mat3x4 qInstanceXform;
layout(location = 9) in uint qInstancePalette;
layout(binding = 8) uniform samplerBuffer qPalettes;
layout(std140, binding = 4) uniform qViewBlock
{
    mat4 qViewProj;
};

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

mat4 bone(int index)
{
    int texel = (int(qInstancePalette) + index) * 4;
    return mat4(texelFetch(qPalettes, texel), texelFetch(qPalettes, texel + 1), texelFetch(qPalettes, texel + 2),
                texelFetch(qPalettes, texel + 3));
}

void main()
{
    mat4 skin = mat4(1.0);
    float total = dot(boneWeights, vec4(1.0));
    // A vertex without weights stays in its bind pose; indices stay within the 100 matrices a
    // skin may have.
    if (qInstancePalette != 0xFFFFFFFFu && total > 1e-6) {
        ivec4 index = clamp(boneIndices, ivec4(0), ivec4(99));
        skin = (bone(index.x) * boneWeights.x + bone(index.y) * boneWeights.y + bone(index.z) * boneWeights.z +
                bone(index.w) * boneWeights.w) /
               total;
    }
    worldPosition = (skin * vec4(position, 1.0)) * qInstanceXform;
    mat3 model = transpose(mat3(qInstanceXform));
    vec3 length2 = vec3(dot(model[0], model[0]), dot(model[1], model[1]), dot(model[2], model[2]));
    vec3 inverse = vec3(length2.x > 0.0 ? 1.0 / length2.x : 0.0, length2.y > 0.0 ? 1.0 / length2.y : 0.0,
                        length2.z > 0.0 ? 1.0 / length2.z : 0.0);
    worldNormal = model * ((mat3(skin) * normal) * inverse);
    uv = texCoord;
    gl_Position = qViewProj * vec4(worldPosition, 1.0);
}

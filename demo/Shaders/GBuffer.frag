#version 420 core
// Writes one G-buffer texel; linked into every geometry-pass program beside its main.
//   0 (half floats): world position relative to the camera, which keeps the precision where
//                    the viewer looks; w 1.
//   1 (half floats): unit world normal, facing the viewer on the back of dual-sided surfaces.
//   2 (bytes):       albedo; alpha 1.

layout(location = 0) out vec4 gPosition;
layout(location = 1) out vec4 gNormal;
layout(location = 2) out vec4 gAlbedo;

uniform vec3 qCameraPos;

void writeGBuffer(vec3 worldPosition, vec3 worldNormal, vec3 albedo)
{
    float size = length(worldNormal);
    // Meshes without normals read (0, 0, 0): take the engine's up axis.
    vec3 normal = size > 1e-6 ? worldNormal / size : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing)
        normal = -normal;
    gPosition = vec4(worldPosition - qCameraPos, 1.0);
    gNormal = vec4(normal, 0.0);
    gAlbedo = vec4(clamp(albedo, 0.0, 1.0), 1.0);
}

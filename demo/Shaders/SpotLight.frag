#version 420 core
// A spot light without a shadow map, added to the image.

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);
vec3 spotLight(vec3 position, vec3 normal);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    colour = vec4(albedo * spotLight(position, normal), 1.0);
}

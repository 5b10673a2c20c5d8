#version 420 core
// A spot light with its shadow map, added to the image.

uniform mat4 qModelXform;

layout(location = 0) out vec4 colour;

void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo);
vec3 spotLight(vec3 position, vec3 normal);
float spotShadow(vec3 position, vec3 normal, vec3 lightPosition);

void main()
{
    vec3 position, normal, albedo;
    readGBuffer(position, normal, albedo);
    colour = vec4(albedo * spotLight(position, normal) * spotShadow(position, normal, qModelXform[3].xyz), 1.0);
}

#version 420 core
// Point and spot light volumes, scaled to the light's reach by its transform.

layout(location = 0) in vec3 position;

uniform mat4 qModelViewProj;

void main()
{
    gl_Position = qModelViewProj * vec4(position, 1.0);
}

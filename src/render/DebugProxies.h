#pragma once

namespace qalder {

class Mesh;
class Object;
class Proxy;
class Transform;

/// Appends the wire frame of the proxy's collision geoms to the line mesh, in world
/// coordinates: each geom placed by pose (its scale left out) and its own placement in the
/// body. Boxes, capsules, cones, convex hulls, cylinders and spheres are drawn; planes,
/// triangle meshes and terrains are not.
void addProxyLines(Mesh& lines, const Proxy& proxy, const Transform& pose);

/// The object's own proxy placed by the object, then the proxy of every bone of its ragdoll
/// placed by its bone, in bone order.
void addObjectProxyLines(Mesh& lines, Object& object);

} // namespace qalder

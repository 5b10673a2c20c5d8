#pragma once

namespace qalder::test {

/// Installs the physics world maker for its lifetime, as the engine does at start-up, so that
/// scenes asked for a world make a real Bullet one; removes it again at the end.
class PhysicsWorlds
{
public:
    PhysicsWorlds();
    ~PhysicsWorlds();
    PhysicsWorlds(const PhysicsWorlds&) = delete;
    PhysicsWorlds& operator=(const PhysicsWorlds&) = delete;
};

} // namespace qalder::test

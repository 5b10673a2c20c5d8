#pragma once

#include <string>

namespace qalder::test {

/// A Collada document around the given geometries and visual-scene nodes, Z up, in metres, with
/// two lambert materials for their nodes to bind: "red" and "green".
inline std::string redGreenCollada(const std::string& geometries, const std::string& nodes)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>Z_UP</up_axis></asset>
  <library_effects>
    <effect id="red-fx"><profile_COMMON><technique sid="t"><lambert><diffuse><color>1 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>
    <effect id="green-fx"><profile_COMMON><technique sid="t"><lambert><diffuse><color>0 1 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials>
    <material id="red" name="red"><instance_effect url="#red-fx"/></material>
    <material id="green" name="green"><instance_effect url="#green-fx"/></material>
  </library_materials>
  <library_geometries>
)" + geometries +
           R"(  </library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
)" + nodes +
           R"(  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

} // namespace qalder::test

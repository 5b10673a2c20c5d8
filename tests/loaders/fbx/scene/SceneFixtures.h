// Scene files the scene layer's tests share.
#pragma once

#include <string>

namespace qalder::fbx {

/// One triangle, its positions read through an accessor, in a node "Up" lifted 3 along Z, the
/// file's up axis.
inline const std::string TRIANGLE_DAE = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="Up" name="Up"><translate>0 0 3</translate><instance_geometry url="#tri"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// Z-up, by hand: "Parent" stands 10 along X and carries a geometric transform (5 up, a quarter
// turn about Z, twice the size) for its own triangle only; its child "Kid" stands 3 along Y and
// its locator "Spot" 1 up. Every corner's normal is +X. Take "Move" carries "Parent" from 10 to
// 20 along X in its one second.
inline const std::string GEOMETRIC_FBX = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "hand"
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",2
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",1
		P: "FrontAxisSign", "int", "Integer", "",-1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
	}
}
Objects:  {
	Geometry: 100, "Geometry::ParentTri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0, 1,0,0, 0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		LayerElementNormal: 0 {
			Version: 101
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *9 {
				a: 1,0,0, 1,0,0, 1,0,0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
		}
	}
	Geometry: 101, "Geometry::KidTri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0, 1,0,0, 0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		LayerElementNormal: 0 {
			Version: 101
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *9 {
				a: 1,0,0, 1,0,0, 1,0,0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
		}
	}
	Model: 200, "Model::Parent", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",10,0,0
			P: "GeometricTranslation", "Vector3D", "Vector", "",0,0,5
			P: "GeometricRotation", "Vector3D", "Vector", "",0,0,90
			P: "GeometricScaling", "Vector3D", "Vector", "",2,2,2
		}
	}
	Model: 201, "Model::Kid", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,3,0
		}
	}
	NodeAttribute: 300, "NodeAttribute::Spot", "Null" {
		TypeFlags: "Null"
	}
	Model: 301, "Model::QLOC_Spot", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,1
		}
	}
	AnimationStack: 500, "AnimStack::Move", "" {
		Properties70:  {
			P: "LocalStop", "KTime", "Time", "",46186158000
		}
	}
	AnimationLayer: 510, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 520, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",10
			P: "d|Y", "Number", "", "A",0
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 530, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4008
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 10,20
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,0,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
}
Connections:  {
	C: "OO",510,500
	C: "OO",520,510
	C: "OP",520,200, "Lcl Translation"
	C: "OP",530,520, "d|X"
	C: "OO",200,0
	C: "OO",201,200
	C: "OO",301,200
	C: "OO",100,200
	C: "OO",101,201
	C: "OO",300,301
}
)";

/// A quad skinned to ten sibling joints "J0" .. "J9" under "Root", listed out of name order
/// (J9 J1 J5 J0 J2 J8 J3 J7 J4 J6). Its corner at the origin weighs on all ten, joint k of the
/// list by (k + 1) / 100; the corner at (1, 0, 0) on J3 twice, by 0.3 and 0.2; (1, 1, 0) on J9
/// alone; (0, 1, 0) on J9 by 0.6 and J0 by 0.4.
inline const std::string SKINNED_DAE = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="quad" name="quad"><mesh>
      <source id="quad-pos"><float_array id="quad-pos-array" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
        <technique_common><accessor source="#quad-pos-array" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="quad-vtx"><input semantic="POSITION" source="#quad-pos"/></vertices>
      <triangles count="2"><input semantic="VERTEX" source="#quad-vtx" offset="0"/><p>0 1 2 0 2 3</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_controllers>
    <controller id="skin"><skin source="#quad">
      <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
      <source id="skin-joints"><Name_array id="skin-joints-array" count="10">J9 J1 J5 J0 J2 J8 J3 J7 J4 J6</Name_array>
        <technique_common><accessor source="#skin-joints-array" count="10" stride="1">
          <param name="JOINT" type="name"/>
        </accessor></technique_common></source>
      <source id="skin-binds"><float_array id="skin-binds-array" count="160">
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
          1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
        </float_array>
        <technique_common><accessor source="#skin-binds-array" count="10" stride="16">
          <param name="TRANSFORM" type="float4x4"/>
        </accessor></technique_common></source>
      <source id="skin-weights">
        <float_array id="skin-weights-array" count="15">0.01 0.02 0.03 0.04 0.05 0.06 0.07 0.08 0.09 0.1 0.3 0.2 1 0.6 0.4</float_array>
        <technique_common><accessor source="#skin-weights-array" count="15" stride="1">
          <param name="WEIGHT" type="float"/>
        </accessor></technique_common></source>
      <joints><input semantic="JOINT" source="#skin-joints"/><input semantic="INV_BIND_MATRIX" source="#skin-binds"/></joints>
      <vertex_weights count="4">
        <input semantic="JOINT" source="#skin-joints" offset="0"/><input semantic="WEIGHT" source="#skin-weights" offset="1"/>
        <vcount>10 2 1 2</vcount>
        <v>0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 6 10 6 11 0 12 0 13 3 14</v>
      </vertex_weights>
    </skin></controller>
  </library_controllers>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="Root" name="Root" type="NODE">
        <node id="J0" name="J0" sid="J0" type="JOINT"/><node id="J1" name="J1" sid="J1" type="JOINT"/>
        <node id="J2" name="J2" sid="J2" type="JOINT"/><node id="J3" name="J3" sid="J3" type="JOINT"/>
        <node id="J4" name="J4" sid="J4" type="JOINT"/><node id="J5" name="J5" sid="J5" type="JOINT"/>
        <node id="J6" name="J6" sid="J6" type="JOINT"/><node id="J7" name="J7" sid="J7" type="JOINT"/>
        <node id="J8" name="J8" sid="J8" type="JOINT"/><node id="J9" name="J9" sid="J9" type="JOINT"/>
      </node>
      <node id="Quad" name="Quad"><instance_controller url="#skin"><skeleton>#Root</skeleton></instance_controller></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

} // namespace qalder::fbx

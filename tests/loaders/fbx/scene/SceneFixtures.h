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

} // namespace qalder::fbx

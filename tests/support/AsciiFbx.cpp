#include "tests/support/AsciiFbx.h"

#include <algorithm>
#include <cstdint>

namespace qalder::test {

const char* const ASCII_FBX_START = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "hand"
}
Objects:  {
)";

std::string skeletonTakeFbx(int joints, int seconds, int keys)
{
    // FBX time counts 46,186,158,000 ticks a second.
    constexpr int64_t second = 46186158000;
    keys = std::max(keys, 2);
    std::string times, values;
    for (int k = 0; k < keys; ++k) {
        const int64_t frame = int64_t(seconds) * 30 * k / (keys - 1);
        times += (k == 0 ? "" : ",") + std::to_string(frame * second / 30);
        values += (k == 0 ? "" : ",") + std::to_string(k % 2 * 30);
    }
    const std::string count = std::to_string(keys);
    std::string text = ASCII_FBX_START;
    text += "\tAnimationStack: 10, \"AnimStack::Take\", \"\" {\n\t\tProperties70:  {\n"
            "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\"," +
            std::to_string(seconds * second) + "\n\t\t}\n\t}\n\tAnimationLayer: 11, \"AnimLayer::Base\", \"\" {\n\t}\n";
    // A square skinned to the first limb and the last, which makes every limb between a joint.
    const std::string last = std::to_string(joints - 1);
    text += "\tGeometry: 20, \"Geometry::Body\", \"Mesh\" {\n\t\tVertices: *12 {\n\t\t\ta: 0,0,0,1,0,0,1," + last +
            ",0,0," + last +
            ",0\n\t\t}\n\t\tPolygonVertexIndex: *6 {\n\t\t\ta: 0,1,-3,0,2,-4\n\t\t}\n\t}\n"
            "\tModel: 21, \"Model::Body\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
            "\tDeformer: 22, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
    const std::string identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
    for (int end = 0; end < 2; ++end)
        text += "\tDeformer: " + std::to_string(23 + end) + ", \"SubDeformer::End" + std::to_string(end) +
                "\", \"Cluster\" {\n\t\tVersion: 100\n\t\tIndexes: *2 {\n\t\t\ta: " + (end == 0 ? "0,1" : "2,3") +
                "\n\t\t}\n\t\tWeights: *2 {\n\t\t\ta: 1,1\n\t\t}\n\t\tTransform: *16 {\n\t\t\ta: " + identity +
                "\n\t\t}\n\t\tTransformLink: *16 {\n\t\t\ta: 1,0,0,0,0,1,0,0,0,0,1,0,0," + (end == 0 ? "0" : last) +
                ",0,1\n\t\t}\n\t}\n";
    std::string connections = "\tC: \"OO\",11,10\n\tC: \"OO\",21,0\n\tC: \"OO\",20,21\n\tC: \"OO\",22,20\n"
                              "\tC: \"OO\",23,22\n\tC: \"OO\",24,22\n\tC: \"OO\",100000,23\n\tC: \"OO\"," +
                              std::to_string(100000 + joints - 1) + ",24\n";
    for (int i = 0; i < joints; ++i) {
        const std::string n = std::to_string(i), model = std::to_string(100000 + i),
                          attribute = std::to_string(200000 + i), curveNode = std::to_string(300000 + i),
                          curve = std::to_string(400000 + i);
        text += "\tModel: " + model + ", \"Model::Joint" + n +
                "\", \"LimbNode\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0," +
                (i == 0 ? "0" : "1") + ",0\n\t\t}\n\t}\n\tNodeAttribute: " + attribute + ", \"NodeAttribute::Joint" +
                n + "\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n\tAnimationCurveNode: " + curveNode +
                ", \"AnimCurveNode::R\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n"
                "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
                "\tAnimationCurve: " +
                curve + ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4008\n\t\tKeyTime: *" + count +
                " {\n\t\t\ta: " + times + "\n\t\t}\n\t\tKeyValueFloat: *" + count + " {\n\t\t\ta: " + values +
                "\n\t\t}\n\t}\n";
        connections += "\tC: \"OO\"," + model + "," + (i == 0 ? "0" : std::to_string(100000 + i - 1)) +
                       "\n\tC: \"OO\"," + attribute + "," + model + "\n\tC: \"OO\"," + curveNode + ",11\n\tC: \"OP\"," +
                       curveNode + "," + model + ", \"Lcl Rotation\"\n\tC: \"OP\"," + curve + "," + curveNode +
                       ", \"d|Z\"\n";
    }
    return text + "}\nConnections:  {\n" + connections +
           "}\nGlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"TimeMode\", \"enum\", \"\", \"\",6\n\t}\n}\n";
}

} // namespace qalder::test

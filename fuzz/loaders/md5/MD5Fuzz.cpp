// MD5 text through the md5mesh and md5anim readers: the input up to the first "%%" is read as an
// md5mesh file, the rest as an md5anim file for the model it made (or for a two-joint model when
// it made none). The readers themselves, without a pool: the index file only names the others,
// and the pool would keep the first model that loaded under its id.
#include "core/BinaryReader.h"
#include "fuzz/support/FuzzSupport.h"
#include "loaders/md5/MD5Loader.h"

#include <sstream>
#include <string>
#include <string_view>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const String materials = fuzz::writeFixture("input.mtl", "mtl skin\n");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("%%");
    std::string_view meshText = input.substr(0, split);
    std::string_view animText = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    SharedPtr<Model> model(new Model("input.md5"));
    std::istringstream meshStream{std::string(meshText)};
    BinaryReader meshReader(meshStream, 0);
    MD5ModelCR modelReader(nullptr);
    if (!modelReader.read(&meshReader, model, materials)) {
        model = SharedPtr<Model>(new Model("input.md5"));
        model->bindPoses.add(qBindPose{"root", Transform(), -1});
        model->bindPoses.add(qBindPose{"child", Transform(), 0});
    }
    if (split == std::string_view::npos)
        return 0;
    std::istringstream animStream{std::string(animText)};
    BinaryReader animReader(animStream, 0);
    MD5AnimCR animCR(nullptr);
    animCR.read(&animReader, "input", model);
    return 0;
}

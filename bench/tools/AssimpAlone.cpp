// AssimpAlone FILE...: assimp's import of each scene file in turn, as the engine's importer asks it,
// and nothing else: the bytes from memory, the structure validated, tangents computed. Without
// files it only starts, which is what a whole run costs beyond the imports.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        // Read whole at once: a read byte by byte cost a sixth of the small models' imports.
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        std::string file(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
        in.seekg(0);
        in.read(file.data(), static_cast<std::streamsize>(file.size()));
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_REMOVE_EMPTY_BONES, false);
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), aiProcess_ValidateDataStructure,
                                                           "");
        if (scene == nullptr || importer.ApplyPostProcessing(aiProcess_CalcTangentSpace) == nullptr) {
            std::fprintf(stderr, "AssimpAlone: %s: %s\n", argv[i], importer.GetErrorString());
            ++failed;
        } else {
            std::printf("%s: %u meshes\n", argv[i], scene->mNumMeshes);
        }
    }
    return failed > 0 ? 1 : 0;
}

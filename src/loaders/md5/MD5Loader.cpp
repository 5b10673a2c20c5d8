/*
 * Loads an MD5 model from an index file that names an md5mesh file, a material library and md5anim
 * files, all looked up beside the index. Load makes an empty Model under the id and gives it to
 * MD5MainCR. That reader collects the names, reads the mesh into the model, then adds each
 * animation. The model goes to the pool only after all of this has succeeded.
 */
#include "loaders/md5/MD5Loader.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "resources/ResourceFile.h"
#include "resources/ResourcePool.h"

#include <fstream>

namespace qalder {

SharedPtr<Resource> MD5Loader::Load(std::istream& stream, const String& id)
{
    SharedPtr<Model> model(new Model(id));
    BinaryReader reader(stream, 0);
    MD5MainCR mainReader(pool);
    if (!mainReader.read(&reader, model)) {
        error = String("Failed parsing main header: ", id, ": ", mainReader.getError());
        Logger::warning(error);
        return SharedPtr<Resource>();
    }
    // A false result from registerResource only warns; the model is still returned.
    if (pool != nullptr && !pool->registerResource(model.get()))
        Logger::warning("Resource already registered, but still the loader was called. What the HELL are you doing!?");
    return model;
}

// ---------------------------------------------------------------------------------------------
// Index file

int MD5MainCR::parseToken(std::string_view token)
{
    // Each keyword's value is the next token: mesh and mtllib keep the last one given, and anim
    // collects every one.
    int result = TR_NEXT;
    if (token == "anim") {
        animFiles.add(String(nextToken()));
        result = TR_NEXT_LINE;
    } else if (token == "mesh") {
        meshFile = String(nextToken());
        result = TR_NEXT_LINE;
    } else if (token == "mtllib") {
        materialFile = String(nextToken());
        result = TR_NEXT_LINE;
    } else if (beginsWith(token, 'a', 'm')) {
        return unexpected(token);
    }
    // The index ends where the file does.
    return atEnd() ? TR_DONE : result;
}

bool MD5MainCR::read(BinaryReader* reader, const SharedPtr<Model>& target)
{
    setInput(reader, target);
    if (!readSection("MD5MainCR: failed to parse .md5 file"))
        return false;

    // The mesh comes before the animations because each animation's joint count is checked against
    // the model's bind poses.
    String meshPath = besideIndex(*model_, meshFile);
    std::ifstream meshStream;
    if (!openResourceFile(meshPath.view(), meshStream))
        return setError(String("MD5MainCR: couldn't open .md5mesh file:", meshPath));
    BinaryReader meshReader(meshStream, 0);
    MD5ModelCR modelReader(pool_);
    if (!modelReader.read(&meshReader, model_, besideIndex(*model_, materialFile)))
        return setError(String("Failed to read file: ", meshPath, ": ", modelReader.getError()));

    for (const String& animFile : animFiles) {
        String animPath = besideIndex(*model_, animFile);
        std::ifstream animStream;
        // A missing animation file fails the whole load, unlike one made for another skeleton.
        if (!openResourceFile(animPath.view(), animStream))
            return setError(String("MD5MainCR: couldn't open .md5anim file:", animPath));
        uint32_t dot = animFile.findLast('.');
        // The name runs up to the last '.', so "walk.md5anim" gives "walk"; a name without '.' is
        // kept whole.
        String animName = dot < animFile.length() ? animFile.subString(0, dot) : animFile;
        BinaryReader animReader(animStream, 0);
        MD5AnimCR animCR(pool_);
        if (!animCR.read(&animReader, animName, model_)) {
            // An animation made for another skeleton cannot pose this one, but the model can do
            // without it.
            if (animCR.otherSkeleton) {
                Logger::warning(String("MD5MainCR: Left out the animation ", animName,
                                       String(" (", animPath, "): ", animCR.getError())));
                continue;
            }
            return setError(String("Failed to read file: ", animPath, ": ", animCR.getError()));
        }
    }
    return true;
}
} // namespace qalder

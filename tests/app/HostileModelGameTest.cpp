#include "tests/support/LogMatch.h"
#include "tests/support/ModelGames.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/resource.h>

using qalder::test::holdsInOrder;
using qalder::test::loadingModels;
using qalder::test::malformedScene;
using qalder::test::QalderProcess;
using qalder::test::readFile;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

/// A model file that assimp 5.2 crashes or aborts on, or that makes it ask for gigabytes, and the
/// name the game loads it under: the pool picks the loader by the extension, assimp its reader
/// by the bytes.
struct HostileModel
{
    std::string name;
    std::string bytes;
    /// The words in front of the file's name on the line that says the model was refused.
    std::string refusal = ": WARNING - Failed to initialize fbxImporter: ";
};

/// A file of the malformed scenes, loaded under its own name or with another extension.
HostileModel fixture(const std::string& file, const std::string& extension = "")
{
    const std::string name = extension.empty() ? file : file.substr(0, file.rfind('.')) + extension;
    return {name, malformedScene(file)};
}

/// A zip archive whose end record counts 0xFFFF entries, which the zip reader takes for "read
/// on to the end of the directory": it lists a 65,536th entry that the count leaves out.
std::string zipListingAnEntryPastItsCount()
{
    std::vector<qalder::test::ZipEntry> entries(0xFFFF);
    entries.push_back({"x.dae", malformedScene("node-instancing-itself-by-name.dae")});
    std::string zip = qalder::test::storedZip(entries);
    const size_t counts = zip.size() - 22 + 8; // the end record's entries on this disk, and in all
    return zip.replace(counts, 4, "\xff\xff\xff\xff");
}

std::vector<HostileModel> hostileModels()
{
    std::vector<HostileModel> models;
    // Files that get past the checks made in the game before assimp reads them.
    for (const char* file :
         {"unnamed-visual-scene-instanced-by-default-name.dae", "accessor-of-a-source-nested-in-another.dae",
          "array-without-id-read-through-bare-hash.dae", "animation-output-of-two-matrices.dae",
          "skin-joint-index-past-its-joints.dae", "skin-weight-index-past-its-weights.dae",
          "name-array-counting-four-billion.dae", "triangles-counting-four-billion.dae",
          "input-offset-of-four-billion.dae", "polylist-vcount-of-four-billion.dae",
          "skin-vcount-of-seventy-five-million.dae", "skin-weighing-a-hundred-fifty-million-vertices.dae",
          "collada-between-zip-signatures.dae", "model-parented-to-itself-behind-four-zero-bytes.fbx",
          "ascii-fbx-between-zip-signatures.fbx", "polyline-entity-named-with-a-nul.dxf"})
        models.push_back(fixture(file));
    for (const char* file : {"zip64-directory-apart-from-the-classic-one.zae", "entry-named-up-to-a-nul-before-dae.zae",
                             "manifest-root-escaping-a-nul.zae"})
        models.push_back(fixture(file, ".dae"));
    models.push_back({"entry-past-its-count.dae", zipListingAnEntryPastItsCount()});
    // Files that those checks refuse today.
    for (const char* file :
         {"array-id-cut-by-nul-entity.dae", "array-id-spelt-with-long-entity.dae", "array-id-with-tab-and-line-end.dae",
          "doctype-subset-quoting-a-comment.dae", "empty-array-under-accessor.dae",
          "node-instancing-itself-by-name.dae", "number-spelt-with-long-entity.dae",
          "array-number-past-sixty-four-bits.dae", "skin-weighs-fewer-vertices.dae", "stray-character-in-indices.dae",
          "array-longer-than-file.fbx", "compressed-array-behind-short-magic.fbx",
          "connection-id-with-trailing-byte.fbx", "embedded-content-not-base64.fbx",
          "object-keyed-as-a-prefix-of-video.fbx", "model-parented-to-itself.fbx", "polyline-count-past-file.dxf"})
        models.push_back(fixture(file));
    models.push_back(fixture("manifest-naming-no-dae.zae", ".dae"));
    // assimp reads this one; the engine's own scene layer refuses what it returns.
    HostileModel unreadable = fixture("skin-with-unreadable-bind-poses.fbx");
    unreadable.refusal = ": WARNING - Failed to read model: ";
    models.push_back(unreadable);
    // Formats of assimp's that are none of ours.
    models.push_back(fixture("quick3d-material-count.q3s", ".fbx"));
    models.push_back(fixture("opengex-name.ogex", ".fbx"));
    return models;
}

} // namespace

// No model file ends the game, or makes it hold a gigabyte: each is refused with a log line and
// the script gets no model for it, and a sound model loaded after them all still loads.
TEST(HostileModelGame, EveryMalformedModelIsRefusedAndTheGameGoesOn)
{
    TempDir folder("qalder-hostile-model");
    std::vector<std::string> names;
    std::vector<std::string> log;
    for (const HostileModel& model : hostileModels()) {
        ASSERT_FALSE(model.bytes.empty()) << model.name;
        folder.write(model.name, model.bytes);
        names.push_back(model.name);
        log.push_back(model.refusal + model.name + ": ");
        log.push_back(": " + model.name + ": none\n");
    }
    folder.write("crate.fbx", readFile(std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx"));
    names.push_back("crate.fbx");
    log.push_back(": crate.fbx: a model\n");
    writeGame(folder.path(), loadingModels(names));

    QalderProcess process(folder.path());
    EXPECT_EQ(process.waitForExit(), 0) << process.log() << process.standardError();
    EXPECT_TRUE(holdsInOrder(process.log(), log)) << process.log();
    // The largest of the game's processes, and of any it started and waited for.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "kilobytes resident";
}

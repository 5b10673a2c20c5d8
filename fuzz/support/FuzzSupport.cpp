/*
 * Gives fuzz targets one scratch folder and one resource pool with the file loaders, each made on
 * first call as a function-local static and kept for the run; writeFixture goes through
 * writeInput, so fixtures land beside the inputs.
 */
#include "fuzz/support/FuzzSupport.h"

#include "core/SharedPtr.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "tests/support/TempDir.h"

#include <string>

namespace qalder::fuzz {

namespace {

test::TempDir& scratch()
{
    static test::TempDir folder("qalder-fuzz");
    return folder;
}

} // namespace

String writeInput(const char* name, const uint8_t* data, size_t size)
{
    return String(scratch().write(name, std::string(reinterpret_cast<const char*>(data), size)).string().c_str());
}

String writeFixture(const char* name, std::string_view content)
{
    return writeInput(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

ResourcePool& fuzzPool()
{
    static SharedPtr<ResourcePool> pool = [] {
        // Set within the one-time initializer, so it runs once, before the pool exists.
        setResourceLoaderInstaller(&registerResourceLoaders);
        return SharedPtr<ResourcePool>(new ResourcePool());
    }();
    return *pool;
}

} // namespace qalder::fuzz

/*
 * Loads a stream as a Blob named by the resource id, kind RK_BLOB.
 */
#include "loaders/blob/BlobLoader.h"

#include "resources/Blob.h"

namespace qalder {

SharedPtr<Resource> BlobLoader::Load(std::istream& stream, const String& id)
{
    return SharedPtr<Resource>(new Blob(id, stream, RK_BLOB));
}

} // namespace qalder

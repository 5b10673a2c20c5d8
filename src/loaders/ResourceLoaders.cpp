/*
 * Maps file extensions to resource loaders on one pool, each loader built with that pool as its
 * owner; several extensions reach the same loader class.
 */
#include "loaders/ResourceLoaders.h"

#include "loaders/3ds/A3DSLoader.h"
#include "loaders/fbx/FBXLoader.h"
#include "loaders/font/FNTLoader.h"
#include "loaders/image/FreeImageLoader.h"
#include "loaders/material/QMATLoader.h"
#include "loaders/md5/MD5Loader.h"
#include "loaders/obj/OBJLoader.h"
#include "loaders/sound/OGGLoader.h"
#include "loaders/sound/WAVLoader.h"
#include "resources/Image.h"
#include "resources/ResourcePool.h"

namespace qalder {

void registerResourceLoaders(ResourcePool& pool)
{
    // One FreeImage loader class serves the image formats; each instance is given the IF_ format
    // of its extension.
    pool.addLoader("png", new FreeImageLoader(&pool, IF_PNG));
    pool.addLoader("jpg", new FreeImageLoader(&pool, IF_JPEG));
    // The jpg and jpeg spellings each get a JPEG instance of their own.
    pool.addLoader("jpeg", new FreeImageLoader(&pool, IF_JPEG));
    pool.addLoader("tga", new FreeImageLoader(&pool, IF_TARGA));
    pool.addLoader("qmat", new QMATLoader(&pool));
    pool.addLoader("obj", new OBJLoader(&pool));
    pool.addLoader("3ds", new A3DSLoader(&pool));
    pool.addLoader("md5", new MD5Loader(&pool));
    // One loader per extension; the scene layer picks the reader by the file's content.
    pool.addLoader("fbx", new FBXLoader(&pool));
    // dae and dxf get separate FBXLoader instances, not the one registered for fbx.
    pool.addLoader("dae", new FBXLoader(&pool));
    pool.addLoader("dxf", new FBXLoader(&pool));
    pool.addLoader("wav", new WAVLoader(&pool));
    pool.addLoader("ogg", new OGGLoader(&pool));
    pool.addLoader("fnt", new FNTLoader(&pool));
}

} // namespace qalder

/*
 * Makes scene objects from files and from generated primitive shapes. A factory keeps a table of
 * loaders keyed by extension, filled at construction by the installer hooked at start-up, plus an
 * optional resource pool. Load tries the table first. An extension with no loader falls back to
 * the pool's model, wrapped in a new default object. The primitive and poster makers build a model
 * and wrap it the same way, and the poster needs the pool for its texture.
 */
#include "scene/ObjectFactory.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/StartupHook.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Texture.h"
#include "scene/PrimitiveModels.h"

namespace qalder {

namespace {

// Every factory constructed after install runs this installer on itself.
StartupHook<ObjectLoaderInstaller> installedLoaders;

/// Names the file: a game that loads several cannot otherwise tell which failed. The reason,
/// when the pool has one, says what the file's loader missed (a material's shader, say).
String noLoaderError(const char* kind, const String& file, const String& reason = String())
{
    // For kind "model", file "a.xyz" and reason "no shader", the message ends "...specified model
    // type, or file could not be opened: a.xyz: no shader". An empty reason adds no suffix.
    return String("ObjectFactory::Load: No loader found for specified ", kind,
                  " type, or file could not be opened: ", file, reason.isEmpty() ? String() : String(": ", reason));
}

/// A new default object showing the model; the object holds the only other reference.
SharedPtr<Object> objectWith(const SharedPtr<Model>& model)
{
    SharedPtr<Object> object(new Object(Object::OT_DEFAULT));
    object->set_model(model.get());
    return object;
}

} // namespace

void setObjectLoaderInstaller(ObjectLoaderInstaller installer)
{
    installedLoaders.install(installer);
}

ObjectLoaderInstaller getObjectLoaderInstaller()
{
    return installedLoaders.get();
}

// With no pool, only installed loaders can load; there is no model fallback.
ObjectFactory::ObjectFactory() : ObjectFactory(nullptr) {}

ObjectFactory::ObjectFactory(ResourcePool* resourcePool) : pool_(resourcePool)
{
    // The installer receives the possibly null pool and registers loaders through addLoader.
    if (ObjectLoaderInstaller installer = getObjectLoaderInstaller())
        installer(*this, resourcePool);
}

ObjectFactory::~ObjectFactory()
{
    pool_.reset();
    loaders_.clear();
}

void ObjectFactory::addLoader(const String& extension, const SharedPtr<ObjectLoader>& loader)
{
    loaders_.insert(extension, loader);
}

SharedPtr<Object> ObjectFactory::Load(const String& file)
{
    String extension = getFileExtension(file);
    if (extension.isEmpty()) {
        Logger::error("ObjectFactory::Load: filename has no extension. Unable to determine filetype");
        return SharedPtr<Object>();
    }
    uint32_t index = loaders_.find(extension);
    // A registered extension is final: a null loader or a failed load returns null without trying
    // the pool.
    if (index != loaders_.count()) {
        SharedPtr<ObjectLoader> loader = loaders_.valueAt(index);
        return loader ? loader->load(file) : SharedPtr<Object>();
    }
    if (!pool_) {
        Logger::error("ObjectFactory::Load: No pool set to load model from. Please pass a Resourceto the "
                      "ObjectFactory constructor.");
        Logger::error(noLoaderError("model", file));
        return SharedPtr<Object>();
    }
    SharedPtr<Model> model = pool_->getModel(file);
    if (!model) {
        Logger::error(noLoaderError("model", file, pool_->getLastError()));
        return SharedPtr<Object>();
    }
    return objectWith(model);
}

SharedPtr<Object> ObjectFactory::Load(const String& file, const String& material)
{
    SharedPtr<Object> object = Load(file);
    // Without a pool the loaded object is dropped, even one made by a registered loader. A
    // material that fails to load also drops it.
    if (!pool_ || !object)
        return SharedPtr<Object>();
    SharedPtr<Material> loaded = pool_->getMaterial(material);
    if (!loaded) {
        Logger::error(noLoaderError("material", material, pool_->getLastError()));
        return SharedPtr<Object>();
    }
    // An object without a model has nothing to wear the material: it is returned as loaded.
    if (Model* model = object->get_model())
        model->setMaterial(loaded.get());
    return object;
}

SharedPtr<Object> ObjectFactory::createCapsule(float radius, float length, uint32_t complexity)
{
    return objectWith(createCapsuleModel(radius, length, complexity));
}

SharedPtr<Object> ObjectFactory::createCone(float radius, float length, uint32_t complexity)
{
    return objectWith(createConeModel(radius, length, complexity));
}

SharedPtr<Object> ObjectFactory::createCube()
{
    return objectWith(createCubeModel());
}

SharedPtr<Object> ObjectFactory::createCylinder(float radius, float length, uint32_t complexity)
{
    return objectWith(createCylinderModel(radius, length, complexity));
}

SharedPtr<Object> ObjectFactory::createSphere(uint32_t complexity)
{
    return objectWith(createSphereModel(complexity));
}

SharedPtr<Object> ObjectFactory::createPoster(const String& image, qMaterialType type, qDrawMode drawMode)
{
    if (!pool_) {
        reportError(0, "Could not create button without resource pool!");
        return SharedPtr<Object>();
    }
    SharedPtr<Texture> texture = pool_->getTexture(image);
    // A missing texture returns null without a report here.
    if (!texture)
        return SharedPtr<Object>();
    // The image's own size, before the canvas grows below.
    const auto width = static_cast<float>(texture->getWidth());
    const auto height = static_cast<float>(texture->getHeight());
    SharedPtr<Surface> surface = createPlaneSurface(width, height);

    SharedPtr<Material> material(new Material(type));
    material->set_mode(drawMode);
    TextureInfo info;
    info.texture = texture;
    material->textures.add(info);
    // If toPowerOfTwo returns (0.78125, 0.78125), a uv of (1,1) becomes (0.78125,0.78125).
    const Vector3 scale = texture->toPowerOfTwo();
    surface->material = material;
    // Only the image's area of the enlarged canvas is shown.
    if (surface->mesh) {
        for (Vector2& uv : surface->mesh->uvs) {
            uv.x *= scale.x;
            uv.y *= scale.y;
        }
    }

    // An unnamed model whose only surface is the poster plane.
    SharedPtr<Model> model(new Model(String()));
    model->surfaces.add(surface);
    return objectWith(model);
}

} // namespace qalder

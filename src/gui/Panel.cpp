/*
 * Gives a GUI element a flat quad model of its size, built on construction and rebuilt by resize,
 * which then places the panel again. The mesh replaces the one made by createQuadModel.
 */
#include "gui/Panel.h"

#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "scene/PrimitiveModels.h"

namespace qalder {

Panel::Panel() : GuiElement()
{
    buildQuad();
}

Panel::Panel(float width, float height) : GuiElement(width, height)
{
    buildQuad();
}

Panel::Panel(const Panel& other) : GuiElement(other)
{
    buildQuad();
}

void Panel::resize(float width, float height)
{
    setSize(width, height);
    buildQuad();
    notify(LT_ALL);
}

void Panel::buildQuad()
{
    const float w = get_width();
    const float h = get_height();
    SharedPtr<Mesh> mesh(new Mesh());
    // The origin is the quad's top-left corner: it spans X from 0 to w and Z from -h to 0, with uv
    // (0, 0) at the bottom-left.
    mesh->positions.add(Vector3(0, 0, -h));
    mesh->positions.add(Vector3(w, 0, -h));
    mesh->positions.add(Vector3(w, 0, 0));
    mesh->positions.add(Vector3(0, 0, 0));
    const Vector2 uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Vector2& uv : uvs) {
        mesh->normals.add(Vector3(0, -1, 0));
        mesh->uvs.add(uv);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        mesh->indices.add(i);

    SharedPtr<Model> model = createQuadModel();
    model->getSurface(0)->setMesh(mesh);
    // A new model is visible by default, so the hidden state is carried over.
    if (isHidden())
        model->visible = false;
    // Also gives the panel a sphere volume around the new quad.
    set_model(model.get());
}

} // namespace qalder

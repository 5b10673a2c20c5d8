#pragma once

namespace qalder::test {

/// Script lines for a game's main: an OpenGL4Renderer set on the global `game`, its 160 x 120
/// window opened into the global `win`, and a camera at (0, -8, 0) that looks at the origin, added
/// to `scene` and shown by one viewport over the whole window.
inline const char* const windowOntoTheOrigin = R"script(
    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(160, 120, false);
    win.open();
    Camera@ cam = Camera(60, 160.0f / 120, 0.1f, 100);
    cam.setPosition(0, -8, 0);
    scene.add(cam);
    Viewport view(0, 0, 160, 120);
    view.addCamera(0, cam);
    win.addViewport(view);
)script";

} // namespace qalder::test

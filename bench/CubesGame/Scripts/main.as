// 32,000 primitive cubes in view, lit by a sun with a cascaded shadow map: a measure of how
// fast the renderer draws many small objects. Run Qalder in this folder (under Xvfb without a
// display); after twenty frames to warm up it logs the start and the end of the next fifty
// frames and quits: the frames per second are fifty over the seconds between the two lines'
// time stamps in Qalder.log. (The frame time a script receives is capped, so it cannot tell.)
// The first ten or so frames are slow while the driver compiles what each pass draws with:
// the warm-up keeps them out of the measure.

const uint Side = 40;
const uint Layers = 20;
const uint WarmUp = 20;
const uint Measured = 50;
Control@ game;
Window@ win;
Camera@ cam;
DirectionalLight@ sun;
Scene@ scene;
Object@[] cubes;
uint frames = 0;

void finish()
{
    game.quit();
    @scene = null;
    cubes.resize(0);
    @cam = null;
    @sun = null;
    @win = null;
}

void onStepped(qFloat dt)
{
    if (game is null)
        return;
    frames++;
    if (win is null || !win.isOpen()) {
        echo("The window closed");
        finish();
        return;
    }
    if (frames == WarmUp)
        echo("Measuring " + String(Measured) + " frames");
    if (frames == WarmUp + Measured) {
        echo("Drew " + String(cubes.length) + " cubes in " + String(Measured) + " frames");
        finish();
    }
}

void main(Control @control)
{
    @game = control;
    control.stepped += onStepped;
    @scene = Scene(OctreePartition());
    game.addScene(scene);
    ObjectFactory factory;
    for (uint i = 0; i < Side * Side * Layers; i++) {
        Object @cube = factory.createCube();
        cube.setPosition(float(i % Side) * 2.5f, float((i / Side) % Side) * 2.5f, float(i / (Side * Side)) * 2.5f);
        scene.add(cube);
        cubes.add(cube);
    }

    @sun = DirectionalLight();
    Quaternion down;
    down.lookAt(Vector3(-0.5f, 0.3f, -0.8f));
    sun.setRotation(down);
    sun.setShadowMap(TX_1024, TX_1024);
    scene.add(sun);

    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(640, 480, false);
    win.open();
    @cam = Camera(60, 640.0f / 480, 0.5f, 400);
    cam.setPosition(48.75f, -60, 90);
    Object target;
    target.setPosition(48.75f, 48.75f, 20);
    cam.lookAt(target);
    scene.add(cam);
    Viewport view(0, 0, 640, 480);
    view.addCamera(0, cam);
    win.addViewport(view);
}

// The demo game. The engine builds this file (and what it includes) and calls main once,
// before the first frame; from then on it runs through the delegates it subscribed.
//
// A window shows a scene whose physics world simulates a stack of boxes and a ball falling
// onto a floor, lit by a shadowing sun and two lamps; a timer writes where they are to the
// log; the bodies knock when they strike each other, heard from the camera. WASD or the arrow keys move the camera, dragging with the right button turns it, and
// a left click pushes the object under the cursor. A click on the walking figure turns it into
// a ragdoll that falls to the floor; B switches the camera's debug lines for skeletons on and
// off. Partway through, the demo switches the skeleton lines on and clicks the figure, then
// clicks the middle of its window, so that an unattended run shows a fall and a push too.

#include "greeting.as"
#include "hud.as"

// How long the demo runs before it quits by itself, in milliseconds.
const qFloat RunTime = 10000;
// How often the positions are logged, in milliseconds.
const qFloat ReportPeriod = 500;
// When the demo clicks its own window, in milliseconds: the stack has settled by then.
const qFloat AutoClickTime = 4500;
// When it switches the skeleton lines on and clicks the walking figure: early enough for the
// figure to lie still well before six seconds have passed.
const qFloat FigureClickTime = 1500;

const qUInt WindowWidth = 800;
const qUInt WindowHeight = 600;
// Camera speeds: metres per second, and radians per pixel of mouse travel.
const qFloat MoveSpeed = 6;
const qFloat TurnSpeed = 0.005f;
// The speed change a click gives what it hits, in metres per second.
const qFloat PushSpeed = 6;

Control@ game;
Window@ win;
Camera@ cam;
Timer@ reporter;
Scene@ scene;
Object@[] boxes;
Object@ ball;
Emitter@ sparks;
DirectionalLight@ sun;
PointLight@[] lamps;
Object@ walker;
DebugInfo@ debugLines;
qFloat playedTime = 0;
uint frames = 0;
uint collisions = 0;
bool clicked = false;
bool figureClicked = false;
// The figure was turned into a ragdoll, and has since come down onto the floor.
bool toppled = false;
bool fallen = false;
// Whether the window has been open in a frame.
bool shown = false;
bool quitting = false;
// Where the camera looks: a turn about Z (0 looks along +Y) and a tilt above the horizon.
qFloat yaw = 0;
qFloat pitch = 0;
// Sound, when the machine has a device: the camera's ears and one source that knocks where a
// body strikes another.
OpenALDevice@ audio;
OpenALListener@ ears;
OpenALSource@ knocker;
Sound@ knock;

// Two decimals are enough to see a body settle.
String fixed(qFloat value)
{
    return String(floor(value * 100 + 0.5f) / 100);
}

String fixed(const Vector3 &in v)
{
    return fixed(v.x) + " " + fixed(v.y) + " " + fixed(v.z);
}

Vector3 viewDirection()
{
    return Vector3(sin(yaw) * cos(pitch), cos(yaw) * cos(pitch), sin(pitch));
}

void aimCamera()
{
    Quaternion view;
    view.lookAt(viewDirection());
    cam.setRotation(view);
}

// Turns the camera towards a point.
void lookAt(const Vector3 &in target)
{
    Vector3 d = (target - cam.position).normalized();
    yaw = atan2(d.x, d.y);
    pitch = asin(d.z);
    aimCamera();
}

void quit(const String &in why)
{
    if (quitting)
        return;
    quitting = true;
    report();
    echo("Played " + String(frames) + " frames: quitting (" + why + ")");
    game.quit();
    // Nothing of the game outlives it.
    @game = null;
    @reporter = null;
    @scene = null;
    boxes.resize(0);
    @ball = null;
    @sparks = null;
    @sun = null;
    lamps.resize(0);
    @walker = null;
    @debugLines = null;
    @cam = null;
    @win = null;
    closeHud();
    @knocker = null;
    @ears = null;
    @knock = null;
    @audio = null;
}

// WASD or the arrows move the camera along the view and sideways; Q and E go down and up.
void moveCamera(qFloat dt)
{
    Vector3 forward = viewDirection();
    Vector3 right(cos(yaw), -sin(yaw), 0);
    Vector3 step;
    if (win.Input.keyIsPressed(QK_w) || win.Input.keyIsPressed(QK_UP))
        step += forward;
    if (win.Input.keyIsPressed(QK_s) || win.Input.keyIsPressed(QK_DOWN))
        step -= forward;
    if (win.Input.keyIsPressed(QK_d) || win.Input.keyIsPressed(QK_RIGHT))
        step += right;
    if (win.Input.keyIsPressed(QK_a) || win.Input.keyIsPressed(QK_LEFT))
        step -= right;
    if (win.Input.keyIsPressed(QK_e))
        step += Vector3(0, 0, 1);
    if (win.Input.keyIsPressed(QK_q))
        step -= Vector3(0, 0, 1);
    if (step.length2() > 0)
        cam.translate(step.normalized() * (MoveSpeed * dt / 1000));
}

// Once per frame, with the frame's time in milliseconds.
void onStepped(qFloat dt)
{
    if (quitting)
        return;
    frames++;
    playedTime += dt;
    if (win is null || !win.isOpen()) {
        // Without a display the window cannot open, and main has already failed for it.
        quit(shown ? "the window was closed" : "no window could open");
        return;
    }
    shown = true;
    updateHud(frames);
    moveCamera(dt);
    // The listener hears from where the camera stands and faces the way it looks.
    if (ears !is null)
        ears.xForm = cam.xForm;
    if (toppled && !fallen && walker.get_skeleton().getBone("head").position.z < 0.5f) {
        fallen = true;
        echo("The walking figure lies on the floor");
    }
    if (!figureClicked && playedTime >= FigureClickTime) {
        figureClicked = true;
        onToggleSkeletons(QK_b);
        clickFigure();
    }
    if (!clicked && playedTime >= AutoClickTime) {
        clicked = true;
        echo("Clicking the middle of the window");
        onClick(QM_LEFT, WindowWidth / 2, WindowHeight / 2);
    }
    if (playedTime >= RunTime)
        quit("time is up");
}

void onEscape(qKeyCode key)
{
    quit("Escape pressed");
}

// The renderer answers a pick a frame or two later, on the game job.
void onClick(qMouseCode button, int x, int y)
{
    win.pick(x, y, onPicked);
}

void onToggleSkeletons(qKeyCode key)
{
    if (quitting)
        return;
    debugLines.skeletons = !debugLines.skeletons;
    // The bones run inside the figure's boxes: the lines are drawn a little towards the camera.
    if (walker !is null)
        debugLines.setSkeletonOffset((cam.position - walker.position).normalized() * 0.6f);
    echo("Skeleton lines " + (debugLines.skeletons ? "on" : "off"));
}

// Where a point of the scene shows in the window, in pixels from the top left corner.
void windowPoint(const Vector3 &in point, int &out x, int &out y)
{
    // The camera looks along its own +Y, with +X to the right and +Z up; 60 degrees tall.
    Vector3 seen = cam.quaternion.inverse().rotVector3(point - cam.position);
    qFloat focal = 1 / tan(PI / 6);
    x = int(WindowWidth * 0.5f * (1 + seen.x / seen.y * focal * WindowHeight / WindowWidth));
    y = int(WindowHeight * 0.5f * (1 - seen.z / seen.y * focal));
}

// Clicks the walking figure's chest, wherever the camera has gone.
void clickFigure()
{
    if (walker is null)
        return;
    Skeleton@ skeleton = walker.get_skeleton();
    Bone@ spine = skeleton is null ? null : skeleton.getBone("spine");
    if (spine is null)
        return;
    int x, y;
    windowPoint(spine.position + Vector3(0, 0, 0.3f), x, y);
    echo("Clicking the walking figure");
    onClick(QM_LEFT, x, y);
}

// Dragging with the right button held turns the camera.
void onMouseMove(int x, int y, int dx, int dy)
{
    if (!win.Input.mouseButtonIsPressed(QM_RIGHT))
        return;
    yaw += dx * TurnSpeed;
    pitch -= dy * TurnSpeed;
    // Short of straight up or down, where the view would flip over.
    pitch = pitch > 1.5f ? 1.5f : (pitch < -1.5f ? -1.5f : pitch);
    aimCamera();
}

String nameOf(Object@ object)
{
    if (object is ball)
        return "the sphere";
    for (uint i = 0; i < boxes.length; i++) {
        if (object is boxes[i])
            return "box " + String(i + 1);
    }
    return "an object";
}

// Pushes what the click hit away from the camera, at the point it hit.
void onPicked(Object@ object, Vector3 position, Vector3 normal)
{
    if (quitting || object is null)
        return;
    if (object.get_ragdoll() !is null) {
        topple(object, position);
        return;
    }
    Proxy@ body = object.proxy;
    if (body is null || body.type != PT_DYNAMIC)
        return;
    Vector3 push = (position - cam.position).normalized() * (PushSpeed * body.mass);
    body.applyImpulse(push, position - object.position);
    echo("Pushed " + nameOf(object) + " at " + fixed(position) + " towards " + fixed(push.normalized()));
}

// The figure's bodies stop following its walk and fall, the one hit pushed away from the camera.
void topple(Object@ figure, const Vector3 &in position)
{
    Ragdoll@ ragdoll = figure.get_ragdoll();
    if (ragdoll.controller.mode == CM_PHYSICSDRIVEN)
        return;
    ragdoll.controller.mode = CM_PHYSICSDRIVEN;
    toppled = true;
    Bone@ hit = null;
    for (uint i = 0; i < ragdoll.getBoneCount(); i++) {
        Bone@ bone = ragdoll.getBone(i);
        if (hit is null || (bone.position - position).length2() < (hit.position - position).length2())
            @hit = bone;
    }
    Proxy@ body = hit.proxy;
    Vector3 push = (position - cam.position).normalized() * (PushSpeed * body.mass);
    body.applyImpulse(push, position - hit.position);
    echo("Toppled the walking figure at " + fixed(position));
}

// Every body counts the contacts it starts; the floor does not listen.
void onCollided(Entity@ self, Entity@ other, CollisionInfo@ info)
{
    collisions++;
    if (knocker !is null) {
        knocker.setPosition(self.position);
        knocker.play(knock);
    }
}

// Without a sound device (or driver) the demo carries on silent: the engine logs why.
void startSound()
{
    try {
        @audio = OpenALDevice();
    } catch {
        return;
    }
    OpenALContext@ context = audio.createContext(scene);
    @ears = context.getListener();
    @knocker = context.createSource();
    ResourcePool sounds;
    @knock = sounds.getSound("Sounds/knock.wav");
}

void report()
{
    String heights = "";
    for (uint i = 0; i < boxes.length; i++)
        heights += (i == 0 ? "" : " ") + fixed(boxes[i].position.z);
    echo("Boxes at " + heights + ", sphere at " + fixed(ball.position) + ", " + String(collisions) + " collisions");
    // A few sparks from above the stack each time.
    sparks.emit(2);
}

// Gives the object a body of the proxy's shape and puts it in the scene at the position.
Object@ place(Object@ object, Proxy@ body, const Vector3 &in position)
{
    @object.proxy = body;
    object.setPosition(position);
    scene.add(object);
    return object;
}

// Puts the figure in the scene with one box body per bone, joined where the bones meet. The
// boxes follow the walk until the figure is clicked; then they fall and the skeleton follows.
void addFigure(Object@ figure, World@ world)
{
    Skeleton@ skeleton = figure.get_skeleton();
    if (skeleton is null) {
        scene.add(figure);
        return;
    }
    // Each bone's box in its own frame, as the model is built: from the corner at the lower
    // bound to the upper one.
    const String[] names = {"pelvis", "spine", "head", "thigh.L", "shin.L", "thigh.R", "shin.R", "arm.L", "arm.R"};
    const Vector3[] lower = {Vector3(-0.2f, -0.1f, -0.1f), Vector3(-0.22f, -0.12f, 0), Vector3(-0.11f, -0.12f, 0.02f),
                             Vector3(-0.07f, -0.07f, -0.45f), Vector3(-0.06f, -0.2f, -0.5f),
                             Vector3(-0.07f, -0.07f, -0.45f), Vector3(-0.06f, -0.2f, -0.5f),
                             Vector3(-0.05f, -0.05f, -0.6f), Vector3(-0.05f, -0.05f, -0.6f)};
    const Vector3[] upper = {Vector3(0.2f, 0.1f, 0.15f), Vector3(0.22f, 0.12f, 0.42f), Vector3(0.11f, 0.1f, 0.28f),
                             Vector3(0.07f, 0.07f, 0), Vector3(0.06f, 0.06f, 0), Vector3(0.07f, 0.07f, 0),
                             Vector3(0.06f, 0.06f, 0), Vector3(0.05f, 0.05f, 0), Vector3(0.05f, 0.05f, 0)};
    // The bone each one hangs from.
    const int[] parents = {-1, 0, 1, 0, 3, 0, 5, 1, 1};
    Ragdoll@ ragdoll = Ragdoll();
    figure.set_ragdoll(ragdoll);
    Bone@[] bones;
    qFloat size = figure.scale.x;
    for (uint i = 0; i < names.length; i++) {
        Bone@ bone = ragdoll.addBone(names[i], names[i], Transform(Quaternion(), (lower[i] + upper[i]) * 0.5f));
        Proxy@ body = world.createProxy(PT_DYNAMIC);
        Vector3 extent = (upper[i] - lower[i]) * size;
        // Water's density, so the parts weigh what a body's would.
        body.addBox(extent.x, extent.y, extent.z, 1000);
        @bone.proxy = body;
        bones.add(bone);
    }
    // The bodies join the world with the figure; joints want them there.
    scene.add(figure);
    for (uint i = 0; i < names.length; i++) {
        if (parents[i] >= 0)
            world.createBallJoint(bones[parents[i]], bones[i], skeleton.getBone(names[i]).position);
    }
    ragdoll.controller.mode = CM_ANIMATIONDRIVEN;
}

void buildScene()
{
    @scene = Scene(OctreePartition());
    game.addScene(scene);
    World@ world = scene.world;
    world.gravity = Vector3(0, 0, -9.81f);
    ObjectFactory factory;

    // A floor of 20 x 20 whose top is at z = 0. A body keeps the shape it is given for the
    // scale its object has when it goes in: only later scaling resizes it.
    Object@ floor = factory.createCube();
    floor.setScale(20, 20, 1);
    Proxy@ ground = world.createProxy(PT_STATIC);
    ground.addBox(20, 20, 1);
    place(floor, ground, Vector3(0, 0, -0.5f));

    // Three unit boxes, stacked with gaps: they drop onto each other and settle.
    for (int i = 0; i < 3; i++) {
        Proxy@ body = world.createProxy(PT_DYNAMIC);
        body.addBox(1, 1, 1);
        body.collided += onCollided;
        boxes.add(place(factory.createCube(), body, Vector3(0, 0, 1 + 1.5f * i)));
    }

    // A ball of radius 1 falls beside the stack.
    Proxy@ round = world.createProxy(PT_DYNAMIC);
    round.addSphere(1);
    round.collided += onCollided;
    @ball = place(factory.createSphere(), round, Vector3(3, 0, 5));

    // An obelisk from a 3D tool's 3DS file stands behind the stack, without a body.
    ResourcePool modelPool;
    ObjectFactory modelFactory(modelPool);
    Object@ obelisk = modelFactory.load("Models/obelisk.3ds");
    if (obelisk is null) {
        echo("The obelisk model did not load");
    } else {
        obelisk.setPosition(Vector3(-4, 4, 0));
        scene.add(obelisk);
        echo("Obelisk with " + String(obelisk.model.getSurfaceCount()) + " surfaces");
    }

    // A figure of boxes from MD5 files, skinned to nine bones, walks in front of the stack,
    // turned three quarters towards the camera, playing the walk its index file names.
    @walker = modelFactory.load("Models/walker/walker.md5");
    if (walker is null) {
        echo("The walking figure did not load");
    } else {
        walker.setPosition(Vector3(-1.5f, -3, 0));
        walker.setRotation(Quaternion(Vector3(0, 0, 1), 0.2f));
        walker.setScale(1.4f);
        const String walkId = "Models/walker/walker.md5:walk";
        if (modelPool.hasResource(walkId)) {
            Animator@ animator = Animator();
            walker.set_animator(animator);
            animator.play(modelPool.getAnimation(walkId));
        } else {
            echo("The walking figure has no walk");
        }
        addFigure(walker, world);
        echo("Walking figure with " + String(walker.model.getSurfaceCount()) + " surface");
    }

    // A painted crate from an FBX file sits to the right of the stack; the file marks its top
    // with a locator.
    Object@ crate = modelFactory.load("Models/crate.fbx");
    if (crate is null) {
        echo("The crate model did not load");
    } else {
        crate.setPosition(Vector3(2.5f, -2.5f, 0));
        crate.setRotation(Quaternion(Vector3(0, 0, 1), 0.4f));
        crate.setScale(0.6f);
        scene.add(crate);
        Locator@ top = crate.getLocator("Top");
        echo("Crate with " + String(crate.model.getSurfaceCount()) + " surface, top at " +
             (top is null ? "none" : fixed(top.position)));
    }

    // Sparks: small spheres launched upwards, recycled by the emitter.
    @sparks = Emitter();
    sparks.type = EMT_POINT;
    sparks.setVelocity(1, 2);
    Object@ spark = factory.createSphere(1);
    spark.setScale(0.15f);
    sparks.addObjects(spark, 8, 400);
    sparks.setPosition(0, 0, 4);
    scene.add(sparks);
}

// A low sun that casts the stack's shadow across the floor, and two coloured lamps.
void addLights()
{
    @sun = DirectionalLight();
    sun.color = Color(0.9f, 0.85f, 0.75f, 1.0f);
    Quaternion down;
    down.lookAt(Vector3(-0.7f, 0.15f, -0.7f));
    sun.setRotation(down);
    sun.setShadowMap(TX_2048, TX_2048);
    scene.add(sun);

    PointLight@ warm = PointLight(12);
    warm.color = ORANGE;
    warm.setPosition(4, -4, 3);
    scene.add(warm);
    lamps.add(warm);
    PointLight@ cool = PointLight(12);
    cool.color = CYAN;
    cool.setPosition(-4, -2, 2.5f);
    scene.add(cool);
    lamps.add(cool);
}

void openWindow()
{
    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(WindowWidth, WindowHeight, false);
    win.open();

    @cam = Camera(60, qFloat(WindowWidth) / WindowHeight, 0.1f, 200);
    cam.setPosition(6, -9, 5);
    scene.add(cam);
    lookAt(Vector3(0, 0, 1.5f));
    Viewport view(0, 0, WindowWidth, WindowHeight);
    view.enableClear(Color(0.1f, 0.12f, 0.18f, 1.0f));
    view.addCamera(0, cam);
    openHud(view, WindowWidth, WindowHeight);
    win.addViewport(view);

    @debugLines = DebugInfo();
    @cam.debugInfoRef = debugLines;

    win.Input.keyDown(QK_ESCAPE) += onEscape;
    win.Input.keyDown(QK_b) += onToggleSkeletons;
    win.Input.mouseBtnDown(QM_LEFT) += onClick;
    win.Input.mouseMove() += onMouseMove;
}

void main(Control@ control)
{
    echo(greeting("the Qalder demo"));

    // A little of what scripts compute with: vectors, quaternions and arrays.
    Quaternion quarterTurn(Vector3(0, 0, 1), PI / 2);
    Vector3 east(1, 0, 0);
    echo("A quarter turn about Z takes " + east.toString() + " to " + quarterTurn.rotVector3(east).toString());

    // The game loop: a per-frame delegate, and a timer that reports the simulation.
    @game = control;
    // Subscribed before the window opens, so that the demo still ends when it cannot.
    buildScene();
    startSound();
    addLights();
    control.stepped += onStepped;
    @reporter = control.createTimer(ReportPeriod, true);
    reporter.elapsed += report;
    reporter.start();
    openWindow();
}

// The demo game. The engine builds this file (and what it includes) and calls main once,
// before the first frame; from then on it runs through the delegates it subscribed.
//
// It needs no window: a scene with a physics world simulates a stack of boxes and a ball
// falling onto a floor, and a timer writes where they are to the log.

#include "greeting.as"

// How long the demo runs before it quits by itself, in milliseconds.
const qFloat RunTime = 3000;
// How often the positions are logged, in milliseconds.
const qFloat ReportPeriod = 500;

Control@ game;
Timer@ reporter;
Scene@ scene;
Object@[] boxes;
Object@ ball;
Emitter@ sparks;
qFloat playedTime = 0;
uint frames = 0;
uint collisions = 0;

// Two decimals are enough to see a body settle.
String fixed(qFloat value)
{
    return String(floor(value * 100 + 0.5f) / 100);
}

// Once per frame, with the frame's time in milliseconds.
void onStepped(qFloat dt)
{
    frames++;
    playedTime += dt;
    if (playedTime >= RunTime) {
        report();
        echo("Played " + String(frames) + " frames: quitting");
        game.quit();
        // Nothing of the game outlives it.
        @game = null;
        @reporter = null;
        @scene = null;
        boxes.resize(0);
        @ball = null;
        @sparks = null;
    }
}

// Every body counts the contacts it starts; the floor does not listen.
void onCollided(Entity@ self, Entity@ other, CollisionInfo@ info)
{
    collisions++;
}

void report()
{
    String heights = "";
    for (uint i = 0; i < boxes.length; i++)
        heights += (i == 0 ? "" : " ") + fixed(boxes[i].position.z);
    Vector3 at = ball.position;
    echo("Boxes at " + heights + ", sphere at " + fixed(at.x) + " " + fixed(at.y) + " " + fixed(at.z) + ", " +
         String(collisions) + " collisions");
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

    // Sparks: small spheres launched upwards, recycled by the emitter.
    @sparks = Emitter();
    sparks.type = EMT_POINT;
    sparks.setVelocity(1, 2);
    sparks.addObjects(factory.createSphere(1), 8, 400);
    sparks.setPosition(0, 0, 4);
    scene.add(sparks);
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
    buildScene();
    control.stepped += onStepped;
    @reporter = control.createTimer(ReportPeriod, true);
    reporter.elapsed += report;
    reporter.start();
}

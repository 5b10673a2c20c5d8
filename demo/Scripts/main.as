// The demo game. The engine builds this file (and what it includes) and calls main once,
// before the first frame; from then on it runs through the delegates it subscribed.

#include "greeting.as"

// How long the demo runs before it quits by itself, in milliseconds.
const qFloat RunTime = 3000;

Control@ game;
Timer@ heartbeat;
qFloat playedTime = 0;
uint frames = 0;
uint beats = 0;

// Once per frame, with the frame's time in milliseconds.
void onStepped(qFloat dt)
{
    frames++;
    playedTime += dt;
    if (playedTime >= RunTime) {
        echo("Played " + String(frames) + " frames and " + String(beats) + " heartbeats: quitting");
        game.quit();
        // Nothing of the game outlives it.
        @game = null;
        @heartbeat = null;
    }
}

void onHeartbeat()
{
    beats++;
    echo("Heartbeat " + String(beats) + " after " + String(frames) + " frames");
}

void main(Control@ control)
{
    echo(greeting("the Qalder demo"));

    // A little of what scripts compute with: vectors, quaternions and arrays.
    Quaternion quarterTurn(Vector3(0, 0, 1), PI / 2);
    Vector3 east(1, 0, 0);
    echo("A quarter turn about Z takes " + east.toString() + " to " + quarterTurn.rotVector3(east).toString());

    int[] rolls;
    srand(7);
    for (int i = 0; i < 5; i++)
        rolls.add(rand() % 6 + 1);
    rolls.sortAsc();
    String line = "Five dice, sorted:";
    for (uint i = 0; i < rolls.length; i++)
        line += " " + String(rolls[i]);
    echo(line);

    // The game loop: a per-frame delegate, and a timer once a second.
    @game = control;
    control.stepped += onStepped;
    @heartbeat = control.createTimer(1000, true);
    heartbeat.elapsed += onHeartbeat;
    heartbeat.start();
}

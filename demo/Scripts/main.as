// The demo game. The engine builds this file (and what it includes) and calls main once,
// before the first frame.

#include "greeting.as"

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
}

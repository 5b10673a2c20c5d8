#include "a.as"
#include "lib/b.as"
#include "main.as"
#if DEBUG
void debugOnly() {}
#if NESTED
int nested;
#endif
#endif
[meta]
class Actor
{
    [editable] int health = 10;
    int get() { return health + a(); }
}
namespace game { [hidden] void run() {} }
void main() { Actor actor; }

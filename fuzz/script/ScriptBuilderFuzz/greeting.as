// Included by main.as, relative to it.

String greeting(const String &in name)
{
    return "Hello from " + name + "!";
}

#pragma once

// Two functions behind one header, each source calling the other's: the
// include graph sees one file, the objects two that use each other.

int evenSteps(int n);
int oddSteps(int n);

// Held by every object that uses it (a unique symbol of each), defined by
// none of them alone: it ties no object to another.
inline int &stepsTaken()
{
    static int taken = 0;
    return taken;
}

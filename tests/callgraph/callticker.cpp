/*
 * tick bumps the shared step count, then emits ticked; count increments counted_.
 */
#include "callticker.h"

#include "callpair.h"

void Ticker::tick()
{
    ++stepsTaken();
    emit ticked();
}

void Ticker::count() { ++counted_; }

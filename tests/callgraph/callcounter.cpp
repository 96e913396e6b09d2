/*
 * Connects ticked to count, ticks n times, adds n to stepsTaken, and returns the ticker's running
 * count.
 */
#include "callcounter.h"

#include "callpair.h"
#include "callticker.h"

int ticksCounted(Ticker &ticker, int n)
{
    QObject::connect(&ticker, &Ticker::ticked, &ticker, &Ticker::count);
    for (int i = 0; i < n; ++i)
        ticker.tick();
    stepsTaken() += n;
    return ticker.counted();
}

/*
 * oddSteps(3) calls evenSteps(2), oddSteps(1), then evenSteps(0), which returns 1.
 */
#include "callpair.h"

int oddSteps(int n)
{
    ++stepsTaken();
    return n == 0 ? 0 : evenSteps(n - 1);
}

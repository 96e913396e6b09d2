/*
 * Recurses with oddSteps, one step per call; evenSteps(n) is 1 for even n.
 */
#include "callpair.h"

int evenSteps(int n)
{
    ++stepsTaken();
    return n == 0 ? 1 : oddSteps(n - 1);
}

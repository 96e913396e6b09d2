#pragma once

class Ticker;

// Ticks n times and says how many were counted: calls into the ticker and
// its moc, which never call back.
int ticksCounted(Ticker &ticker, int n);

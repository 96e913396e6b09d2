#pragma once

#include "databasechoice.h"

namespace mv {

// The database a run settles on before its windows: the one chosen (which
// may ask, or refuse with one message), given the change events when it
// was made before them. A file that holds code other than the program's is
// refused there with one message, whichever way it was chosen: the first
// attachment to it looks. Returns the path, or an empty one and the exit
// code that ends the run.
DatabaseChoiceResult settleDatabase(const QString &programDir, const QString &userDataDir, const QString &requested);

} // namespace mv

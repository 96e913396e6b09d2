#pragma once

namespace mv {

class CommandLine;

// The command line's search, without a window: prints "ID<TAB>TITLE" (UTF-8)
// for each document found, in the order the document list shows them.
// Asks the running program first (see searchchannel.h), which holds the
// database open; when none answers, opens the database itself, never
// making one and never asking anything. Returns the exit code: 0 also
// when nothing is found, 1 when the database is refused or cannot be
// searched (the reason on standard error). Needs the core application
// object only.
int runSearchCommand(const CommandLine &commandLine);

} // namespace mv

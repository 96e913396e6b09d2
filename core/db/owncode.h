#pragma once

// The program's own code in a database's schema: the triggers that keep the
// change log and post the change events, and the default of a document's
// date. This is everything in a database file that may run when the
// program reads or writes it; anything else there is someone else's code
// (see foreigncode.h). Each entry is recognised by what the engine stores
// for it, not by its name: a trigger named like one of these with another
// body is not ours.

#include <QByteArray>
#include <QString>

#include <span>

namespace mv {

struct OwnTrigger {
    const char *name;
    const char *table;
    int type; // as the engine stores it (RDB$TRIGGER_TYPE)
    int position; // its place among the table's triggers
    const char *when; // the statement's words between the table and the position
    const char *body; // the statement's body, which the engine keeps as the trigger's source
    const char *blrHex; // the compiled body the engine stores and runs, in hexadecimal
    QString createStatement() const;
    QByteArray blr() const { return QByteArray::fromHex(blrHex); }
};

// Every version of each trigger the program has ever made, the current one
// first for each name.
std::span<const OwnTrigger> ownTriggers();

// The triggers under those names that the program makes today.
const OwnTrigger &ownTrigger(const char *name);

// A column's default that the program's schema gives.
struct OwnDefault {
    const char *table;
    const char *column;
    const char *source;
    const char *blrHex;
    QByteArray blr() const { return QByteArray::fromHex(blrHex); }
};

std::span<const OwnDefault> ownDefaults();

} // namespace mv

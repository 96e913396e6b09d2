#include "db/owncode.h"

#include <cstdlib>
#include <cstring>

namespace mv {

namespace {

// The compiled bodies are what the engine (Firebird 3, a connection without
// a character set) makes of the statements; the schema test makes a new
// file and checks that its triggers are still recognised.
constexpr OwnTrigger Triggers[] = {
    {"MV_CHANGE_LOG_AI", "DOCUMENTS", 2, 100, "after insert",
     "as begin insert into MV_CHANGE_LOG (SEQ, DOC_ID) values (gen_id(MV_CHANGE_SEQ, 1), new.ID); end",
     "0502110002020F4A0D4D565F4348414E47455F4C4F47020201650D4D565F4348414E47455F53455115080001000000170203534551"
     "011701024944170206444F435F4944FFFFFFFF4C"},
    // An update that changes a document's id takes it from one id to another.
    {"MV_CHANGE_LOG_AU", "DOCUMENTS", 4, 100, "after update",
     "as begin if (old.ID is distinct from new.ID) then"
     " insert into MV_CHANGE_LOG (SEQ, DOC_ID) values (gen_id(MV_CHANGE_SEQ, 1), old.ID);"
     " insert into MV_CHANGE_LOG (SEQ, DOC_ID) values (gen_id(MV_CHANGE_SEQ, 1), new.ID); end",
     "050211000202083B2E170002494417010249440F4A0D4D565F4348414E47455F4C4F47020201650D4D565F4348414E47455F534551"
     "15080001000000170203534551011700024944170206444F435F4944FFFF0F4A0D4D565F4348414E47455F4C4F47030201650D4D56"
     "5F4348414E47455F53455115080001000000170303534551011701024944170306444F435F4944FFFFFFFF4C"},
    {"MV_CHANGE_LOG_AD", "DOCUMENTS", 6, 100, "after delete",
     "as begin insert into MV_CHANGE_LOG (SEQ, DOC_ID) values (gen_id(MV_CHANGE_SEQ, 1), old.ID); end",
     "0502110002020F4A0D4D565F4348414E47455F4C4F47020201650D4D565F4348414E47455F53455115080001000000170203534551"
     "011700024944170206444F435F4944FFFFFFFF4C"},
    // Posted events reach the listeners when the change commits, and not
    // at all when it is rolled back.
    {"MV_DOCUMENTS_CHANGED", "DOCUMENTS", 114, 100, "active after insert or update or delete",
     "as begin post_event 'MV_DOCUMENTS'; end", "05021100020214150F00000C004D565F444F43554D454E5453FFFFFF4C"},
    {"MV_TYPE_CHANGED", "TYPE", 114, 100, "active after insert or update or delete",
     "as begin post_event 'MV_TYPES'; end", "05021100020214150F000008004D565F5459504553FFFFFF4C"},
};

constexpr OwnDefault Defaults[] = {
    {"DOCUMENTS", "DATE", "default current_date", "05A04C"},
};

} // namespace

QString OwnTrigger::createStatement() const
{
    return QStringLiteral("create trigger %1 for %2 %3 position %4 %5")
        .arg(QLatin1String(name), QLatin1String(table), QLatin1String(when))
        .arg(position)
        .arg(QLatin1String(body));
}

std::span<const OwnTrigger> ownTriggers() { return Triggers; }

const OwnTrigger &ownTrigger(const char *name)
{
    for (const OwnTrigger &t : Triggers)
        if (std::strcmp(t.name, name) == 0)
            return t;
    std::abort(); // a name the program does not make: a mistake in the caller
}

std::span<const OwnDefault> ownDefaults() { return Defaults; }

} // namespace mv

#pragma once

// Objects of the program's own that a database file may lack (made by an
// older program) and gets at its first open: each made when missing, in a
// transaction of its own, in the order given.

#include <QString>

#include <vector>

namespace mv::db {
class Connection;
}

namespace mv {

struct SchemaObject {
    char kind; // as RDB$ names it: G generator, R relation, I index, T trigger
    const char *name;
    QString statement;
};

bool schemaObjectExists(db::Connection &c, const SchemaObject &o);

// Makes those of objects that c's database lacks. Another program making
// one at the same time is no failure; any other failure throws db::DbError.
void addMissingSchemaObjects(db::Connection &c, const std::vector<SchemaObject> &objects);

} // namespace mv

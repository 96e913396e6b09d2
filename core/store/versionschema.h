#pragma once

#include <QStringList>

namespace mv::db {
class Connection;
}

namespace mv {

// Nothing the user wrote is lost by a save or a deletion: triggers kept by
// the database itself (so that every writer is covered, this program or
// another on a server, or a tool) copy a document's row to MV_VERSIONS
// before an update that changes it ('U') and before its deletion ('D'),
// and a deleted category's row to MV_TRASH_TYPES. Rows deleted in one
// transaction share a batch (a number from MV_VERSION_SEQ kept in the
// transaction's context), so that a category deleted with its subtree and
// documents is restored together.
QStringList versionStatements();

// Adds what versionStatements makes to a file that lacks it (or part of
// it); nothing happens when it is all there. Throws DbError when it cannot
// be added (a read-only file: the program goes on without versions).
void ensureVersions(db::Connection &c);

// The files' versions are there (the table, hence the triggers' target).
bool hasVersions(db::Connection &c);

} // namespace mv

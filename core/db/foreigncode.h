#pragma once

// A database file is data: whatever code it brings (triggers, procedures,
// functions, packages, views, computed columns, checks, defaults, indexes
// on expressions, files the engine would open beside it) must never run in
// the program. An attachment to a file on this machine is made without the
// database's own triggers, and this looks at the metadata before any
// statement of the program's runs on it.

#include "db/error.h"

#include <QStringList>

namespace Firebird {
class IAttachment;
}

namespace mv::db {

// What in the attached database would run when the program reads or writes
// it, other than the program's own code (see owncode.h), each named for the
// user ("表 DOCUMENTS 上的触发器 LEAK"); empty when there is nothing else.
// Reads only the metadata, in a read-only transaction of its own that it
// ends. Throws Firebird::FbException when the engine fails.
QStringList foreignCode(Firebird::IAttachment *attachment);

// A database file that holds code other than the program's own: refused
// before any statement of the program's ran on it. The message names what
// was found.
class ForeignCodeError : public DbError
{
public:
    ForeignCodeError(const QString &database, const QStringList &found);
    const QStringList &found() const { return found_; }

private:
    QStringList found_;
};

} // namespace mv::db

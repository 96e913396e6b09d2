#pragma once

// Every attachment is made here: with the login for a server, and for a
// file on this machine without its own triggers and only when it holds no
// code other than the program's.

#include <QByteArray>
#include <QString>

namespace Firebird {
class IAttachment;
class ThrowStatusWrapper;
} // namespace Firebird

namespace mv::db {

// The user name and password that attachments to a server present, for the
// whole process (files on this machine need none). Kept in memory only.
void setServerLogin(const QByteArray &user, const QByteArray &password);

// A bare attachment to name, with the login as Connection presents it, for
// what the statement layer does not cover (event registration). The caller
// detaches it. Every attachment is made here. One to a file on this machine
// runs none of the database's own triggers, and a file that holds code
// other than the program's is refused (ForeignCodeError) before anything
// else is done with it. One to a server goes over an encrypted wire and
// logs in by SRP only; a server that offers neither is refused. Throws
// DbError.
Firebird::IAttachment *attachDatabase(const QString &name, const QByteArray &user, const QByteArray &password);

// The embedded engine ends every attachment of the process when the process
// gets SIGINT or SIGTERM, and refuses new ones from then on. A program that
// ends itself on those signals (closing its connections as it does) calls
// this once: the engine then leaves its attachments alone.
void leaveTerminationSignalsToProgram();

// The attachment parameters for name: the login (the process's for a
// server), and for a new file its dialect and page size.
QByteArray dpbFor(Firebird::ThrowStatusWrapper *st, const QString &name, const QByteArray &user,
                  const QByteArray &password, bool create);

} // namespace mv::db

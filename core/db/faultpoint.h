#pragma once

// Where a connection lets a failure in that no server gave: the points it
// passes on the way to a statement and to a commit. Nothing is installed
// while the program runs; a test installs one (Connection::setFaultPoint) to
// make a chosen statement or commit fail as a server failure would, by
// throwing the DbError the server's answer would have become.

namespace mv::db {

class FaultPoint
{
public:
    virtual ~FaultPoint();
    // Before a statement runs, once it is prepared, in the transaction it
    // runs in: throwing fails the statement, and a unit around it.
    virtual void beforeStatement() {}
    // Before a unit commits, its statements all done: throwing rolls the
    // unit back.
    virtual void beforeCommit() {}
};

} // namespace mv::db

#pragma once

// The bound on a server's answer: a call that waits longer has its link
// cut, so that a server that stopped answering never holds the program.

#include "db/error.h"

#include <QtGlobal>

namespace Firebird {
class IAttachment;
class IStatus;
} // namespace Firebird

namespace mv::db {

// How long a call to a server may wait for its answer (and an attachment
// for the server to take the connection) before it is given up: the link
// is then cut, the call fails with ServerUnreachableText, and the next
// action attaches afresh. For the whole process; tests shorten it.
constexpr int DefaultServerCallTimeoutMs = 15000;
void setServerCallTimeout(int ms);
int serverCallTimeout();

// Bounds the calls made on one attachment to a server while it lives:
// when they are still waiting after serverCallTimeout(), the attachment's
// link is closed from another thread, so that the call returns with a
// network error and the attachment is lost. Null (a file on this machine)
// bounds nothing.
class CallBound
{
public:
    explicit CallBound(Firebird::IAttachment *att);
    ~CallBound();
    CallBound(const CallBound &) = delete;
    CallBound &operator=(const CallBound &) = delete;
    // The bound passed and the link was cut.
    bool fired() const;

private:
    quint64 id_ = 0;
};

// The error of a call that waited past its bound: the link was cut under
// it.
DbError timedOut(const Firebird::IStatus *status);

} // namespace mv::db

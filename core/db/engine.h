#pragma once

// The statement layer's own use of the client's interface: its status
// objects, its errors turned into DbError, and handles let go of whatever
// fails. For the files of db/ only.

#include "db/error.h"

#include <QString>

#include <firebird/Interface.h>

namespace mv::db::engine {

Firebird::IMaster *master();

// The client's message for a failure.
QString statusText(const Firebird::IStatus *status);

// The failure as a DbError, with the engine's codes.
DbError errorFromStatus(const Firebird::IStatus *status);

// A status wrapper that is released on scope exit.
struct Status {
    Firebird::IStatus *raw = master()->getStatus();
    Firebird::ThrowStatusWrapper wrap{raw};
    ~Status() { wrap.dispose(); }
    Firebird::ThrowStatusWrapper *operator&() { return &wrap; }
};

template<class F>
auto guarded(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const Firebird::FbException &e) {
        throw errorFromStatus(e.getStatus());
    }
}

// The engine's word that an attachment is gone for good: shut down under
// the program, or its file or link lost.
bool attachmentLost(const Firebird::IStatus *status);

// Ends a handle that is not to be used any more with end (a rollback, a
// detach); whatever fails, the handle is gone afterwards.
template<class Handle, class End>
void endQuietly(Handle *&handle, End end)
{
    if (!handle)
        return;
    Firebird::IStatus *raw = master()->getStatus();
    Firebird::CheckStatusWrapper st(raw);
    (handle->*end)(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS)
        handle->release();
    raw->dispose();
    handle = nullptr;
}

// Ends a transaction that is not to be committed.
void discard(Firebird::ITransaction *&t);

// Lets go of an attachment that is not to be used.
void detachQuietly(Firebird::IAttachment *&att);

} // namespace mv::db::engine

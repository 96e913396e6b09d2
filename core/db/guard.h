#pragma once

// Runs a call on a connection's attachment within its bound, turning the
// engine's failures into DbError and noting on the way when they say the
// attachment is gone. For the connection's and its queries' own files.

#include "db/callbound.h"
#include "db/engine.h"
#include "db/fbsql.h"
#include "db/servercall.h"

namespace mv::db {

struct Guard {
    // Runs a call on the connection's attachment: for a server, on the
    // thread for server calls while the application's thread handles its
    // events (see runServerCall); the connection refuses other actions
    // meanwhile.
    template<class F>
    static auto call(Connection *c, F &&f) -> decltype(f())
    {
        const Calling calling(c);
        return onServerThread(c->server_ && c->att_, std::forward<F>(f));
    }

    // Marks the connection as waiting for a call while it lives.
    struct Calling {
        Connection *c;
        explicit Calling(Connection *c) : c(c) { ++c->calling_; }
        ~Calling() { --c->calling_; }
        Calling(const Calling &) = delete;
        Calling &operator=(const Calling &) = delete;
    };

    template<class F>
    static auto run(Connection *c, F &&f) -> decltype(f())
    {
        const CallBound bound(c->boundedAttachment());
        // The link cut just as the answer came: this call has what it
        // needs, the next one attaches afresh.
        struct CutLate {
            Connection *c;
            const CallBound &bound;
            ~CutLate()
            {
                if (bound.fired())
                    c->lost_ = true;
            }
        } cutLate{c, bound};
        try {
            return call(c, std::forward<F>(f));
        } catch (const Firebird::FbException &e) {
            if (bound.fired()) {
                c->lost_ = true;
                c->cut_ = true;
                throw timedOut(e.getStatus());
            }
            if (engine::attachmentLost(e.getStatus()))
                c->lost_ = true;
            throw engine::errorFromStatus(e.getStatus());
        }
    }
};

} // namespace mv::db

#pragma once

// Runs a call on a connection's attachment within its bound, turning the
// engine's failures into DbError and noting on the way when they say the
// attachment is gone. For the connection's and its queries' own files.

#include "db/callbound.h"
#include "db/engine.h"
#include "db/fbsql.h"

namespace mv::db {

struct Guard {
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
            return f();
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

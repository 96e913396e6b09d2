#pragma once

// Work off the window's thread. A function runs on a thread pool and its
// result comes back on the thread of the object that asked for it (its
// receiver), as a queued call, and only while that object lives: a result
// that arrives after it is gone is dropped, on the pool's thread. Whoever
// starts work never waits for it to end: the work holds what it needs by
// value or by shared_ptr (a stop flag among it), the owner sets the flag
// when it no longer wants the result, and lets go.
//
// Two pools: short work (a statement search, a check of a file, half of a
// search) and long work (an index build, a backup), which has threads of
// its own so that it never holds up the short work. When the application
// object ends, the pools' work still running is waited for, a few seconds
// at most.

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace mv::tasks {

enum class Pool {
    Short,
    Long,
};

QThreadPool &pool(Pool which);

namespace detail {
// What runs on the receiver's thread once the work is done.
using Delivery = std::function<void()>;
void start(Pool which, QObject *receiver, std::function<Delivery()> work);
} // namespace detail

// Runs work() on the pool, then done(result) (done() for work that returns
// nothing) on receiver's thread, unless receiver is destroyed first. Call
// it on receiver's thread. work never touches receiver; it catches what it
// throws (an exception that escapes it is logged and nothing is delivered).
// Both are copied or moved as a std::function holds them: copyable.
template<typename Work, typename Done>
void run(Pool which, QObject *receiver, Work work, Done done)
{
    using Result = std::invoke_result_t<Work &>;
    auto deliver = std::make_shared<Done>(std::move(done));
    detail::start(which, receiver, [work = std::move(work), deliver]() mutable -> detail::Delivery {
        // Runs once: what the work holds (a file it reads among it) is let
        // go of when it returns, before the result is delivered.
        Work once = std::move(work);
        if constexpr (std::is_void_v<Result>) {
            once();
            return [deliver] { (*deliver)(); };
        } else {
            // Shared: a result that is only moved (an index) rides in a
            // copyable call.
            auto result = std::make_shared<Result>(once());
            return [deliver, result] { (*deliver)(std::move(*result)); };
        }
    });
}

// Runs work on the short pool for a caller that waits for it itself
// (waitForFinished() runs it on the waiting thread when no pool thread has
// taken it up yet, so a busy pool makes no deadlock).
QFuture<void> start(std::function<void()> work);

// Waits up to msecs for the work running or queued on both pools; false
// when some is still not done.
bool waitForAll(int msecs);

} // namespace mv::tasks

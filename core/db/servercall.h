#pragma once

// Calls to a server made for the application's thread run on a thread of
// their own, so that a server that answers slowly, or not at all until the
// call's bound, never keeps the windows from painting and the program's
// timers from running.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace mv::db {

// Runs call for the calling thread. On the application's thread it runs
// on the thread for server calls: the calling thread first waits a moment,
// then goes on handling its events (all but the user's input, which waits
// for the call's end) until the call has returned. Elsewhere, and before
// the application exists, it runs here. What call throws is thrown here.
void runServerCall(const std::function<void()> &call);

// runServerCall for a call with a result; server false runs it here.
template<class F>
auto onServerThread(bool server, F &&f) -> decltype(f())
{
    if (!server)
        return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        runServerCall([&] { f(); });
    } else {
        std::optional<R> result;
        runServerCall([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

} // namespace mv::db

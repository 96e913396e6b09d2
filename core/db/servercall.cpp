#include "db/servercall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace mv::db {

namespace {

// How long the application's thread waits for a call before it goes on
// with its events: most calls answer within it, and cost no more than the
// hand-over to the other thread.
constexpr int QuietWaitMs = 30;

// One thread for the process, so that the calls of one connection keep
// their order.
QThreadPool &serverCallThread()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

struct Call {
    std::mutex mutex;
    std::condition_variable doneCondition;
    bool done = false;
    std::exception_ptr error;
    QPointer<QEventLoop> loop;
};

} // namespace

void runServerCall(const std::function<void()> &call)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        call();
        return;
    }
    auto state = std::make_shared<Call>();
    // call is this thread's and lives until the wait below ends.
    serverCallThread().start([state, &call] {
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->error = error;
        state->done = true;
        state->doneCondition.notify_all();
        if (state->loop)
            QMetaObject::invokeMethod(state->loop.data(), "quit", Qt::QueuedConnection);
    });
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->doneCondition.wait_for(lock, std::chrono::milliseconds(QuietWaitMs), [&] { return state->done; });
    }
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->done)
            state->loop = &loop;
    }
    if (state->loop) {
        // The user's clicks and keys wait for the call's end: they would
        // start other actions on the same connection meanwhile. The loop
        // ends with the call (an exit of every loop, as the application's
        // end asks, does not end the wait).
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->done) {
            lock.unlock();
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
        }
        state->loop = nullptr;
    }
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace mv::db

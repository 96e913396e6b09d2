#include "tasks/backgroundtask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>

namespace mv::tasks {

namespace {

// How long the end of the application waits for work still running: a
// search or a check stops at once when asked, a build being cancelled
// within a second; a backup that has not finished by then is left (its
// part file goes at the next start, which takes the backup again).
constexpr int EndWaitMs = 10000;

struct Pools;
// Once made, for the wait at the end (which makes none).
std::atomic<Pools *> made{nullptr};

struct Pools {
    Pools()
    {
        // A build per database open and a backup, with room for builds
        // that have been asked to stop and have not ended yet.
        longWork.setMaxThreadCount(4);
        shortWork.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        qAddPostRoutine([] {
            if (!waitForAll(EndWaitMs))
                qWarning("background work still running at the end");
        });
        made.store(this, std::memory_order_release);
    }
    QThreadPool shortWork, longWork;
};

Pools &pools()
{
    // Never deleted: a pool's destructor waits for its work without a
    // bound; the end of the application waits for it with one instead.
    static Pools *const p = new Pools;
    return *p;
}

} // namespace

QThreadPool &pool(Pool which) { return which == Pool::Long ? pools().longWork : pools().shortWork; }

namespace detail {

void start(Pool which, QObject *receiver, std::function<Delivery()> work)
{
    Q_ASSERT(receiver && receiver->thread() == QThread::currentThread());
    // A child of the receiver: it goes with it, and with it whatever it
    // would have delivered.
    auto *watcher = new QFutureWatcher<Delivery>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
        watcher->deleteLater();
        QFuture<Delivery> done = watcher->future();
        if (!done.isValid() || done.resultCount() == 0)
            return;
        if (const Delivery deliver = done.takeResult())
            deliver();
    });
    watcher->setFuture(QtConcurrent::run(&pool(which), [work = std::move(work)]() -> Delivery {
        try {
            return work();
        } catch (const std::exception &e) {
            qCritical("background work failed: %s", e.what());
        } catch (...) {
            qCritical("background work failed");
        }
        return {};
    }));
}

} // namespace detail

QFuture<void> start(std::function<void()> work) { return QtConcurrent::run(&pool(Pool::Short), std::move(work)); }

bool waitForAll(int msecs)
{
    Pools *p = made.load(std::memory_order_acquire);
    if (!p)
        return true; // nothing was ever started
    const QDeadlineTimer deadline(msecs);
    // One deadline for both.
    bool done = true;
    for (QThreadPool *which : {&p->longWork, &p->shortWork})
        done = which->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) && done;
    return done;
}

} // namespace mv::tasks

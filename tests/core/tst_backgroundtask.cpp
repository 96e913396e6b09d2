// Work on the pools: its result on the receiver's thread, nothing for a
// receiver that is gone (and no wait for it), long work that leaves room for
// short work, and work waited for that runs even when its pool is busy.

#include "tasks/backgroundtask.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using mv::tasks::Pool;

namespace {

// Takes every thread of a pool with work that waits until released.
class PoolHeld
{
public:
    PoolHeld(Pool which, QObject *receiver) : pool_(mv::tasks::pool(which)), threads_(pool_.maxThreadCount())
    {
        for (int i = 0; i < threads_; ++i)
            mv::tasks::run(
                which, receiver,
                [this] {
                    started_.release();
                    go_.acquire();
                },
                [this] { ++ended_; });
    }
    ~PoolHeld()
    {
        release();
        pool_.waitForDone(10000); // the work uses the semaphores
    }
    bool allStarted() { return started_.tryAcquire(threads_, 10000); }
    void release()
    {
        if (!released_)
            go_.release(threads_);
        released_ = true;
    }
    bool allEnded()
    {
        return QTest::qWaitFor([this] { return ended_ == threads_; }, 10000);
    }

private:
    QThreadPool &pool_;
    const int threads_;
    QSemaphore started_, go_;
    std::atomic<int> ended_{0};
    bool released_ = false;
};

} // namespace

class TestBackgroundTask : public QObject
{
    Q_OBJECT
private slots:
    void resultComesBackOnTheReceiversThread()
    {
        QObject receiver;
        QThread *ranOn = nullptr, *deliveredOn = nullptr;
        std::unique_ptr<int> got;
        int plain = 0;
        mv::tasks::run(
            Pool::Short, &receiver,
            [&ranOn] {
                ranOn = QThread::currentThread();
                return std::make_unique<int>(42); // moved only
            },
            [&](std::unique_ptr<int> value) {
                deliveredOn = QThread::currentThread();
                got = std::move(value);
            });
        mv::tasks::run(
            Pool::Long, &receiver, [] {}, [&plain] { ++plain; });
        QVERIFY(!got); // never at once, on the caller's stack
        QTRY_VERIFY(got && plain == 1);
        QCOMPARE(*got, 42);
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        QCOMPARE(deliveredOn, QThread::currentThread());
    }

    // Its owner gone, the work runs to its end without being waited for,
    // lets go of what it held, and its result goes nowhere.
    void goneReceiverGetsNothingAndIsNotWaitedFor()
    {
        QSemaphore started, go;
        auto held = std::make_shared<int>(7);
        const std::weak_ptr<int> watch = held;
        bool delivered = false;
        auto receiver = std::make_unique<QObject>();
        mv::tasks::run(
            Pool::Long, receiver.get(),
            [&started, &go, held = std::move(held)] {
                started.release();
                go.acquire();
                return *held;
            },
            [&delivered](int) { delivered = true; });
        QVERIFY(started.tryAcquire(1, 10000));
        QElapsedTimer t;
        t.start();
        receiver.reset();
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!watch.expired());
        // The wait at the end is bounded.
        QVERIFY(!mv::tasks::waitForAll(100));
        go.release();
        QVERIFY(mv::tasks::waitForAll(10000));
        QVERIFY(watch.expired());
        QTest::qWait(50);
        QVERIFY(!delivered);
    }

    void longWorkLeavesRoomForShortWork()
    {
        QObject receiver;
        PoolHeld busy(Pool::Long, &receiver);
        QVERIFY(busy.allStarted());
        bool queuedDone = false, shortDone = false;
        // One more long one waits for a thread; short work does not.
        mv::tasks::run(
            Pool::Long, &receiver, [] {}, [&queuedDone] { queuedDone = true; });
        mv::tasks::run(
            Pool::Short, &receiver, [] {}, [&shortDone] { shortDone = true; });
        QTRY_VERIFY_WITH_TIMEOUT(shortDone, 10000);
        QVERIFY(!queuedDone);
        busy.release();
        QVERIFY(busy.allEnded());
        QTRY_VERIFY_WITH_TIMEOUT(queuedDone, 10000);
    }

    // The half of a search the window's thread waits for: with every short
    // thread taken, it runs on the waiting thread instead of never.
    void waitedWorkRunsEvenWithThePoolBusy()
    {
        QObject receiver;
        PoolHeld busy(Pool::Short, &receiver);
        QVERIFY(busy.allStarted());
        QThread *ranOn = nullptr;
        QFuture<void> other = mv::tasks::start([&ranOn] { ranOn = QThread::currentThread(); });
        other.waitForFinished();
        QCOMPARE(ranOn, QThread::currentThread());
        busy.release();
        QVERIFY(busy.allEnded());
    }

    void escapedExceptionIsLoggedAndDeliversNothing()
    {
        QObject receiver;
        bool delivered = false;
        QTest::ignoreMessage(QtCriticalMsg, "background work failed: boom");
        mv::tasks::run(
            Pool::Short, &receiver, []() -> int { throw std::runtime_error("boom"); },
            [&delivered](int) { delivered = true; });
        QVERIFY(mv::tasks::waitForAll(10000));
        QTest::qWait(50);
        QVERIFY(!delivered);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "tst_backgroundtask.moc"

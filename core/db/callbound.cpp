#include "db/callbound.h"

#include "db/engine.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace Firebird;
using namespace mv::db::engine;

namespace mv::db {

DbError timedOut(const IStatus *status)
{
    const DbError e = errorFromStatus(status);
    QString text = e.message();
    if (text.startsWith(ServerUnreachableText))
        text.remove(0, ServerUnreachableText.size());
    return DbError(
        ServerUnreachableText
            + QStringLiteral("服务器 %1 秒没有回答，程序断开了这个连接。\n").arg(serverCallTimeout() / 1000.0) + text,
        e.codes(), e.osError());
}

namespace {

// One thread for the process that closes the link of an attachment whose
// call waits past its bound. A closed link wakes the waiting call at once
// with a network error (the client shuts the socket down); the server
// learns of it when its own side notices.
class Watchdog
{
public:
    static Watchdog &instance()
    {
        // Never destroyed: its thread may still wait when the process ends.
        static Watchdog *w = new Watchdog;
        return *w;
    }

    quint64 arm(IAttachment *att)
    {
        // Held until disarmed: the caller may let go of it meanwhile.
        att->addRef();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            // Lives as long as the process, as this object does.
            QThread *thread = QThread::create([this] { loop(); });
            thread->setObjectName(QStringLiteral("server call bound"));
            thread->start();
            started_ = true;
        }
        const quint64 id = ++last_;
        calls_.emplace(id, Call{att, Clock::now() + std::chrono::milliseconds(serverCallTimeout()), false});
        wake_.notify_one();
        return id;
    }

    bool fired(quint64 id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = calls_.find(id);
        return it != calls_.end() && it->second.fired;
    }

    void disarm(quint64 id)
    {
        IAttachment *att = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = calls_.find(id);
            if (it == calls_.end())
                return;
            att = it->second.att;
            calls_.erase(it);
        }
        att->release();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Call {
        IAttachment *att;
        Clock::time_point deadline;
        bool fired;
    };

    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            IAttachment *due = nullptr;
            for (auto &[id, call] : calls_) {
                if (call.fired)
                    continue;
                if (call.deadline <= now) {
                    call.fired = true;
                    due = call.att;
                    break;
                }
                next = std::min(next, call.deadline);
            }
            if (due) {
                // Cut outside the lock, so that no other call waits on it.
                due->addRef();
                lock.unlock();
                IStatus *raw = master()->getStatus();
                CheckStatusWrapper st(raw);
                due->cancelOperation(&st, fb_cancel_abort);
                raw->dispose();
                due->release();
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<quint64, Call> calls_;
    quint64 last_ = 0;
    bool started_ = false;
};

std::atomic_int callTimeoutMs{DefaultServerCallTimeoutMs};

} // namespace

void setServerCallTimeout(int ms) { callTimeoutMs = std::max(1, ms); }

int serverCallTimeout() { return callTimeoutMs; }

CallBound::CallBound(IAttachment *att)
{
    if (att)
        id_ = Watchdog::instance().arm(att);
}

CallBound::~CallBound()
{
    if (id_)
        Watchdog::instance().disarm(id_);
}

bool CallBound::fired() const { return id_ && Watchdog::instance().fired(id_); }

} // namespace mv::db

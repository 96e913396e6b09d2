#include "search/statementsearch.h"

#include "db/login.h"
#include "search/documentscan.h"
#include "db/fbsql.h"
#include "tasks/backgroundtask.h"

#include <atomic>
#include <mutex>

// Shared by the search and the statement running, which may outlive it.
struct StatementSearch::Shared {
    QString path;
    std::atomic<quint64> wanted{0}; // the ticket that still counts
    std::mutex mutex;
    mv::db::Connection *running = nullptr; // under mutex, while a statement may run

    void cancelRunning()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            running->cancelOperation();
    }
};

StatementSearch::StatementSearch(const QString &databasePath, QObject *parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>())
{
    shared_->path = databasePath;
}

StatementSearch::~StatementSearch()
{
    // The statement running ends soon, cancelled, and what it found goes
    // nowhere.
    shared_->wanted = 0;
    shared_->cancelRunning();
}

void StatementSearch::start(quint64 ticket, const QByteArray &needle)
{
    next_ = Request{ticket, needle};
    shared_->wanted = ticket;
    shared_->cancelRunning();
    if (!running_)
        runNext();
}

void StatementSearch::cancel()
{
    next_.reset();
    shared_->wanted = 0;
    shared_->cancelRunning();
}

void StatementSearch::runNext()
{
    if (!next_)
        return;
    running_ = true;
    mv::tasks::run(
        mv::tasks::Pool::Short, this,
        [shared = shared_, r = std::move(*next_), hook = hook_] { return run(shared, r, hook); },
        [this](Outcome o) { ended(std::move(o)); });
    next_.reset();
}

void StatementSearch::ended(Outcome o)
{
    running_ = false;
    // A request that came meanwhile superseded this one.
    runNext();
    if (o.ticket != shared_->wanted)
        return;
    rows_ = std::move(o.rows);
    emit finished(o.ticket, o.error);
}

StatementSearch::Outcome StatementSearch::run(const std::shared_ptr<Shared> &shared, const Request &r,
                                              const std::function<void()> &hook)
{
    Outcome o;
    o.ticket = r.ticket;
    // A connection for each search: its transaction sees every change
    // committed before it, as the window's own statement would.
    mv::db::Connection c(shared->path, mv::db::LocalUser, mv::db::LocalPassword);
    c.setReads(mv::db::Connection::Reads::Snapshot);
    try {
        c.ensureOpen();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->running = &c;
        }
        if (hook)
            hook();
        if (shared->wanted == r.ticket)
            o.rows = mv::searchDocumentRows(c, r.needle, [&] { return shared->wanted != r.ticket; });
    } catch (const mv::db::DbError &e) {
        o.error = e.message();
    } catch (const std::exception &e) {
        o.error = QString::fromLocal8Bit(e.what());
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->running = nullptr;
    }
    try {
        c.close();
    } catch (...) {
        // It only read.
    }
    if (shared->wanted != r.ticket) {
        // Superseded: its end, cancelled or not, is nobody's.
        o.rows.clear();
        o.error.clear();
    }
    return o;
}

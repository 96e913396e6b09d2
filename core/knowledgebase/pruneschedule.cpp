/*
 * Prunes the versions on a background task, first after firstMs and then every everyMs, and
 * reports each result through pruned.
 */
#include "knowledgebase/pruneschedule.h"

#include "db/error.h"
#include "store/UnitDM.h"
#include "store/versions.h"
#include "store/versionschema.h"
#include "tasks/backgroundtask.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace mv {

PruneSchedule::PruneSchedule(const QString &databaseName, Timing timing, QObject *parent)
    : QObject(parent), databaseName_(databaseName)
{
    QTimer::singleShot(timing.firstMs, this, [this] { pruneNow(); });
    auto *every = new QTimer(this);
    connect(every, &QTimer::timeout, this, [this] { pruneNow(); });
    every->start(timing.everyMs);
}

PruneSchedule::~PruneSchedule() { *stop_ = true; }

void PruneSchedule::pruneNow()
{
    // A tick that comes while a prune still runs is dropped, so at most one task works at a time;
    // the finishing callback clears the flag.
    if (running_)
        return;
    running_ = true;
    tasks::run(
        tasks::Pool::Long, this,
        [name = databaseName_, stop = stop_]() -> int {
            // stop_ is shared with the task and set by the destructor, so a task that starts after
            // the schedule is gone returns 0 without opening the database.
            if (*stop)
                return 0;
            try {
                // The task opens its own data module by name; pruned gets the count prune returns,
                // 0 when the database has no versions, or -1 after a database error.
                TmvlabDm dm(name);
                if (!hasVersions(dm.IBDatabaseMV))
                    return 0; // a file that took no versions (read-only)
                Versions versions(dm.store(), dm.IBDatabaseMV);
                return versions.prune(QDateTime::currentDateTime());
            } catch (const db::DbError &e) {
                qWarning().noquote() << "versions not pruned:" << e.message();
                return -1;
            }
        },
        [this](int n) {
            running_ = false;
            emit pruned(n);
        });
}

} // namespace mv

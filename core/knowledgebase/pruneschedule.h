#pragma once

// Keeps the versions and the trash within bounds (Versions::prune): once a
// while after the start, then every hour, on the long pool over a
// connection of its own; the window's thread never waits for it.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace mv {

class PruneSchedule : public QObject
{
    Q_OBJECT
public:
    struct Timing {
        int firstMs = 3 * 60 * 1000;
        int everyMs = 60 * 60 * 1000;
    };
    PruneSchedule(const QString &databaseName, Timing timing, QObject *parent = nullptr);
    PruneSchedule(const QString &databaseName, QObject *parent = nullptr)
        : PruneSchedule(databaseName, Timing{}, parent)
    {
    }
    ~PruneSchedule() override;

    // Prunes the database now (on the pool); a prune still running is not
    // started again.
    void pruneNow();

signals:
    // The number of versions let go, or -1 when the prune failed.
    void pruned(int versions);

private:
    QString databaseName_;
    std::shared_ptr<std::atomic_bool> stop_ = std::make_shared<std::atomic_bool>(false);
    bool running_ = false;
};

} // namespace mv

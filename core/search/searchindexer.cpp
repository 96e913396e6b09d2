#include "search/searchindexer.h"

#include "db/login.h"

#include "store/changelog.h"
#include "db/fbsql.h"
#include "search/indexfile.h"
#include "store/schema.h"
#include "tasks/backgroundtask.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace {

// More changes than this are read on the background thread rather than
// one by one on the window's.
constexpr size_t WindowCatchUp = 500;
// More than this, and the index is made afresh from the table.
constexpr size_t FileCatchUp = 20000;

// The turn at a database's index file: whoever holds it may open the file
// and write it. A build or compaction of an indexer that is gone (asked to
// stop, not waited for) holds it until it has ended, so that the next
// indexer over the same database never reads the file while that one may
// still write it, and finds the change log as the other left it.
std::shared_ptr<std::mutex> fileTurn(const QString &file)
{
    static std::mutex guard;
    static std::map<QString, std::weak_ptr<std::mutex>> turns;
    const QString key = QFileInfo(file).absoluteFilePath();
    const std::lock_guard<std::mutex> lock(guard);
    for (auto i = turns.begin(); i != turns.end();)
        i = i->second.expired() ? turns.erase(i) : std::next(i);
    std::shared_ptr<std::mutex> turn = turns[key].lock();
    if (!turn) {
        turn = std::make_shared<std::mutex>();
        turns[key] = turn;
    }
    return turn;
}

} // namespace

SearchIndexer::SearchIndexer(TmvlabDm &dm, QObject *parent) : SearchIndexer(dm, SearchIndex::Mode::Markup, parent) {}

SearchIndexer::SearchIndexer(TmvlabDm &dm, SearchIndex::Mode mode, QObject *parent)
    : QObject(parent),
      dm_(dm),
      mode_(mode),
      cancel_(std::make_shared<StopFlag>())
{
    dm_.store().addListener(this);
    connect(&mv::indexfile::LeaseBreaks::instance(), &mv::indexfile::LeaseBreaks::broken, this,
            &SearchIndexer::letGoOfLostFile);
}

SearchIndexer::~SearchIndexer()
{
    dm_.store().removeListener(this);
    // What runs ends soon and goes nowhere.
    *cancel_ = true;
    stopChecking();
}

void SearchIndexer::arm()
{
    *cancel_ = true; // whatever still heeds the old flag
    cancel_ = std::make_shared<StopFlag>();
}

void SearchIndexer::start()
{
    if (index_ || working_)
        return;
    arm();
    pending_.clear();
    const QString path = dm_.IBDatabaseMV.databaseName();
    // Changes from now on are recorded, so whatever the build's snapshot
    // missed is read again once it is done.
    // A file put in the database's place may share its history up to a
    // point and differ after it: the index file is not trusted for it.
    const QString skipFile = std::exchange(skipFile_, QString());
    working_ = true;
    mv::tasks::run(
        mv::tasks::Pool::Long, this,
        [path, mode = mode_, hook = buildHook_, skipFile, cancel = cancel_] {
            return build(path, mode, hook, skipFile, *cancel);
        },
        [this](Made made) { built(std::move(made)); });
}

SearchIndexer::Made SearchIndexer::build(const QString &path, SearchIndex::Mode mode, const std::function<void()> &hook,
                                         const QString &skipFile, const std::atomic_bool &cancel)
{
    QElapsedTimer t;
    t.start();
    Made made;
    const QString file = SearchIndex::pathFor(path, mode);
    const std::shared_ptr<std::mutex> turn = fileTurn(file);
    const std::lock_guard<std::mutex> holding(*turn);
    if (cancel)
        return made; // given up while it waited for its turn
    try {
        mv::db::Connection c(path, mv::db::LocalUser, mv::db::LocalPassword);
        try {
            mv::ensureChangeLog(c);
            made.tag = mv::databaseTag(c);
            made.logged = true;
        } catch (const mv::db::DbError &e) {
            // A file that takes no change log (read-only) is indexed
            // in memory as before.
            made.note = QStringLiteral("no change log: ") + e.message();
        }
        if (made.logged && !skipFile.isEmpty())
            made.note = skipFile;
        if (made.logged && skipFile.isEmpty()) {
            made.index = SearchIndex::open(file, made.tag, &made.note, mode);
            if (made.index) {
                const LogChanges changes = readChangeLog(c, made.index->position());
                if (changes.lost || changes.ids.size() > FileCatchUp) {
                    made.note = QStringLiteral("behind the change log");
                    made.index.reset();
                } else {
                    for (const qint64 id : changes.ids)
                        made.index->refresh(c, QString::number(id));
                    made.index->setPosition(changes.next);
                    made.opened = true;
                }
            }
        }
        if (!made.index) {
            const LogPosition position = made.logged ? logPositionBeforeScan(c) : LogPosition();
            // One view of the table for the whole scan.
            c.setReads(mv::db::Connection::Reads::Snapshot);
            QString failure;
            if (made.logged) {
                made.index = SearchIndex::build(c, file, made.tag, position, &cancel, hook, &failure, mode);
                if (made.index) {
                    try {
                        pruneChangeLog(c, position.seq);
                    } catch (const mv::db::DbError &) {
                        // The log stays longer; nothing is lost.
                    }
                } else if (!failure.isEmpty()) {
                    // Held in memory instead; the next start builds again.
                    made.note = QStringLiteral("not written: ") + failure;
                    made.index = SearchIndex::load(c, &cancel, {}, mode);
                    if (made.index)
                        made.index->setPosition(position);
                }
            } else {
                made.index = SearchIndex::load(c, &cancel, hook, mode);
            }
            c.setReads(mv::db::Connection::Reads::ReadCommitted);
        }
        made.from = c.openFile();
        c.close();
    } catch (const mv::db::DbError &e) {
        made.index.reset();
        made.error = e.message();
    } catch (const std::exception &e) {
        made.index.reset();
        made.error = QString::fromLocal8Bit(e.what());
    }
    made.ms = t.nsecsElapsed() / 1e6;
    return made;
}

std::shared_ptr<const SearchIndex> SearchIndexer::current()
{
    // The program's connection moves to a new file first: a build started
    // while it still has the old one open would be given the old one.
    dm_.IBDatabaseMV.followFile();
    letGoOfLostFile();
    if (index_ && index_->damaged()) {
        // A search found a block that does not match: what the check would
        // find.
        stopChecking();
        fileCheckDone(false, lineage_);
    }
    if (index_ && mv::db::Connection::fileIdOf(dm_.IBDatabaseMV.databaseName()) != builtFrom_) {
        setIndex(nullptr);
        *cancel_ = true; // a compaction of it is of no use either
        skipFile_ = QStringLiteral("database file replaced");
        start();
    }
    return index_;
}

void SearchIndexer::letGoOfLostFile()
{
    if (!index_ || !index_->fileLost())
        return;
    // Another program writes the file (a synchronisation, a copy put in its
    // place), and waits until it is let go of: by the index, its check, a
    // compaction of it, and the list showing its rows (which keeps copies).
    // What it will hold is not known: the index is made from the table.
    skipFile_ = QStringLiteral("written by another program");
    stopChecking();
    setIndex(nullptr);
    *cancel_ = true;
    start();
}

void SearchIndexer::othersChangedDocuments()
{
    if (index_ && logged_) {
        // The change log names the documents; a compaction under way
        // catches up from it when it ends.
        catchUp();
        return;
    }
    if (working_) {
        rebuildWanted_ = true;
        return;
    }
    if (!index_)
        return; // none yet: the next search starts a build
    setIndex(nullptr);
    start();
}

void SearchIndexer::compactWhenDue()
{
    if (!index_ || working_ || !index_->wantsCompaction())
        return;
    arm();
    pending_.clear();
    compacting_ = true;
    working_ = true;
    // The snapshot shares its contents with the index (or its file, kept
    // mapped for it); the work reads only that, while the window's thread
    // goes on changing the index.
    const QString database = dm_.IBDatabaseMV.databaseName();
    const QString file = logged_ ? SearchIndex::pathFor(database, mode_) : QString();
    mv::tasks::run(
        mv::tasks::Pool::Long, this,
        [snapshot = index_->snapshot(), database, mode = mode_, file, tag = tag_, logged = logged_, cancel = cancel_] {
            return compact(snapshot, database, mode, file, tag, logged, *cancel);
        },
        [this](Made made) { built(std::move(made)); });
}

SearchIndexer::Made SearchIndexer::compact(std::shared_ptr<const SearchIndex::Snapshot> snapshot,
                                           const QString &database, SearchIndex::Mode mode, const QString &file,
                                           quint64 tag, bool logged, const std::atomic_bool &cancel)
{
    QElapsedTimer t;
    t.start();
    // Written, the new index reads its contents from its own file; not
    // written, it holds them in memory and the old file stays. Cancelled,
    // it hands back nothing.
    Made made;
    made.logged = logged;
    const std::shared_ptr<std::mutex> turn = fileTurn(SearchIndex::pathFor(database, mode));
    const std::lock_guard<std::mutex> holding(*turn);
    if (cancel)
        return made;
    made.index = SearchIndex::compacted(*snapshot, file, tag, &cancel);
    if (made.index && made.index->mapped()) {
        // The log behind the file is no longer needed.
        try {
            mv::db::Connection c(database, mv::db::LocalUser, mv::db::LocalPassword);
            pruneChangeLog(c, made.index->position().seq);
            c.close();
        } catch (const mv::db::DbError &) {
            // The log stays longer; nothing is lost.
        }
    }
    snapshot.reset();
    made.ms = t.nsecsElapsed() / 1e6;
    return made;
}

void SearchIndexer::built(Made made)
{
    working_ = false;
    const bool compaction = compacting_;
    if (!compaction && !made.index && made.error.isEmpty())
        return; // a build asked to stop: nothing came of it
    // Others' changes made during the build: an index with the change log
    // catches up from it below; only one without is made again.
    if (rebuildWanted_ && made.index && made.logged)
        rebuildWanted_ = false;
    if (rebuildWanted_) {
        rebuildWanted_ = false;
        compacting_ = false;
        pending_.clear();
        setIndex(nullptr);
        start();
        return;
    }
    compacting_ = false;
    if (compaction && (!index_ || !made.index)) {
        // The index was dropped meanwhile; a search builds it anew, or,
        // when the file must not be used, a build starts now.
        pending_.clear();
        if (!index_ && !skipFile_.isEmpty())
            start();
        return;
    }
    if (!made.index) {
        pending_.clear();
        emit failed(made.error);
        return;
    }
    // A list showing rows of the old index keeps it until it lets go.
    setIndex(std::move(made.index));
    if (!compaction) {
        ++lineage_;
        buildMs_ = made.ms;
        builtFrom_ = made.from;
        logged_ = made.logged;
        tag_ = made.tag;
        openedFromFile_ = made.opened;
        fileNote_ = made.note;
    }
    const std::vector<Change> changes = std::move(pending_);
    pending_.clear();
    if (logged_) {
        // The log holds whatever was committed meanwhile.
        catchUp();
    } else {
        for (const Change &c : changes) {
            apply(c);
            if (!index_)
                return;
        }
    }
    if (!compaction && index_) {
        if (made.opened)
            checkFile();
        emit ready();
    }
}

void SearchIndexer::checkFile()
{
    stopChecking();
    SearchIndex::BodyCheck check = index_->bodyCheck();
    if (!check)
        return;
    auto stop = std::make_shared<StopFlag>();
    checkStop_ = stop;
    mv::tasks::run(
        mv::tasks::Pool::Short, this, [check = std::move(check), stop] { return check(*stop); },
        [this, stop, lineage = lineage_](std::optional<bool> intact) {
            if (stop != checkStop_)
                return; // stopped: a later check or none counts
            checkStop_.reset();
            if (intact)
                fileCheckDone(*intact, lineage);
        });
}

void SearchIndexer::stopChecking()
{
    // The check lets go of the file as soon as it sees the flag.
    if (checkStop_)
        *checkStop_ = true;
    checkStop_.reset();
}

void SearchIndexer::fileCheckDone(bool intact, quint64 lineage)
{
    if (!intact && lineage == lineage_ && index_) {
        // What it found may be wrong, and a compaction of it (running or
        // done) copies the damage: made again from the table, and written.
        skipFile_ = QStringLiteral("damaged");
        setIndex(nullptr);
        *cancel_ = true;
        start();
    }
    emit fileChecked(intact);
}

void SearchIndexer::catchUp()
{
    if (!index_ || !logged_)
        return;
    try {
        const LogChanges changes = readChangeLog(dm_.IBDatabaseMV, index_->position());
        if (changes.lost || changes.ids.size() > WindowCatchUp) {
            // Made ready again in the background; the database answers
            // meanwhile.
            setIndex(nullptr);
            *cancel_ = true;
            start();
            return;
        }
        for (const qint64 id : changes.ids)
            index_->refresh(dm_.IBDatabaseMV, QString::number(id));
        index_->setPosition(changes.next);
    } catch (const mv::db::DbError &e) {
        // An index that missed a change would find the wrong rows.
        drop(e.message());
        return;
    } catch (const std::exception &e) {
        drop(QString::fromLocal8Bit(e.what()));
        return;
    }
    compactWhenDue();
}

void SearchIndexer::record(Change c)
{
    if (logged_ && index_) {
        catchUp();
        return;
    }
    // While a build or a compaction runs, what it makes has to catch up
    // with the change too (from the log when the database keeps one).
    if (working_)
        pending_.push_back(c);
    if (index_) {
        apply(c);
        compactWhenDue();
    }
}

void SearchIndexer::apply(const Change &c)
{
    try {
        switch (c.kind) {
        case Change::Reread:
            // Read back what the file now holds, whatever the change was.
            index_->refresh(dm_.IBDatabaseMV, c.id);
            break;
        case Change::CategoriesEmptied:
            index_->removeCategories(c.typeIds);
            break;
        }
    } catch (const mv::db::DbError &e) {
        // An index that missed a change would find the wrong rows.
        drop(e.message());
    } catch (const std::exception &e) {
        drop(QString::fromLocal8Bit(e.what()));
    }
}

void SearchIndexer::setIndex(std::shared_ptr<SearchIndex> next)
{
    const bool lettingGo = index_ != nullptr;
    index_ = std::move(next);
    if (lettingGo)
        emit replaced();
}

void SearchIndexer::drop(const QString &message)
{
    setIndex(nullptr);
    *cancel_ = true; // a compaction of it is of no use now
    emit failed(message);
}

void SearchIndexer::documentWritten(const QString &id) { record({Change::Reread, id, {}}); }

void SearchIndexer::documentDeleted(const QString &id) { record({Change::Reread, id, {}}); }

void SearchIndexer::categoryDocumentsDeleted(const QStringList &typeIds)
{
    record({Change::CategoriesEmptied, {}, typeIds});
}

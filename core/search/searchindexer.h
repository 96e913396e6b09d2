#pragma once

// Makes the search index ready in the background on a connection of its
// own: opened from its file beside the database and caught up with the
// database's change log, or, when the file is missing, damaged or not the
// database's, built from the table and written to the file. It is kept in
// step through the change log, which records every writer's changes; a
// database the log cannot be added to is kept in step with the program's
// own changes only, in memory. Until the index is ready (or after anything
// went wrong with it) index() is null and the search asks the database.
// Once replaced, deleted and new documents have left enough behind, the
// index is made again from its living documents on a thread of its own,
// written, and takes the place of the old one; searches go on meanwhile.
// An index opened from its file is in use at once; the bulk of the file,
// which opening does not read, is checked on a thread of its own after
// that (and each block of it on its first use), and an index found damaged
// is made again from the table. An index whose file another program opens
// to write is let go of at once and made again from the table.
//
// The background work (a build, an opening, a compaction, a check) holds
// what it reads by value or shared_ptr and a stop flag of its own: the
// indexer never waits for it, and, once it is gone, the work is asked to
// stop and what it makes goes nowhere. The index file of a database is
// opened or written by one piece of work at a time in the process, so that
// a build an indexer left behind has ended before the next indexer over the
// same database reads the file.

#include "store/UnitDM.h"
#include "search/searchindex.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

// A stop flag shared with work on a pool. A type of its own: the web
// engine's library exports the shared pointer's block for a plain
// std::atomic_bool without its type's information, and the sanitizer's
// check of calls then takes the block for another type.
struct StopFlag : std::atomic_bool {
    StopFlag() : std::atomic_bool(false) {}
    using std::atomic_bool::operator=;
};

class SearchIndexer : public QObject, public DocumentListener
{
    Q_OBJECT
public:
    // Listens to dm's store. The index is of mode's kind, in its own file.
    explicit SearchIndexer(TmvlabDm &dm, QObject *parent = nullptr);
    SearchIndexer(TmvlabDm &dm, SearchIndex::Mode mode, QObject *parent = nullptr);
    SearchIndex::Mode mode() const { return mode_; }
    ~SearchIndexer() override;

    // Starts building unless a build runs or the index is ready.
    void start();
    bool building() const { return working_ && !index_; }
    // The index is being made again from its living documents.
    bool compacting() const { return compacting_; }
    const SearchIndex *index() const { return index_.get(); }
    std::shared_ptr<const SearchIndex> shared() const { return index_; }
    // The index to search: none (and a build started) when the database's
    // path has come to name another file than the one it was built from
    // (restored, synchronised), whose documents it does not hold.
    std::shared_ptr<const SearchIndex> current();
    // For tests: runs in the background once the build's view of the table
    // is fixed, before any row is indexed.
    void setBuildHook(std::function<void()> hook) { buildHook_ = std::move(hook); }
    // Wall time of the last completed build (or opening), in ms.
    double buildMs() const { return buildMs_; }
    // The last index was opened from its file rather than built.
    bool openedFromFile() const { return openedFromFile_; }
    // Why the file was not used at the last start (empty when it was).
    QString fileNote() const { return fileNote_; }
    // The check of the file opened last is under way.
    bool checkingFile() const { return checkStop_ != nullptr; }

    // Applies the change log's entries after what the index covers (changes
    // committed by this program or any other writer). Safe to call at any
    // time on the window's thread: nothing happens without an index, and a
    // build or compaction running catches up when it is done. Many changes
    // at once hand the index back to the background, the database answering
    // meanwhile.
    void catchUp();

    // Another connection (another machine) committed changes to documents
    // that this program was not told of one by one. With the change log the
    // index applies it from where it stopped; without one (no index yet, or
    // a database the log could not be added to) it is built again while
    // searches ask the database.
    void othersChangedDocuments();

    void documentWritten(const QString &id) override;
    void documentDeleted(const QString &id) override;
    void categoryDocumentsDeleted(const QStringList &typeIds) override;

signals:
    // The index became ready (after catching up on the changes made while
    // it was built).
    void ready();
    // A build or an update failed; the search uses the database again.
    void failed(const QString &message);
    // The index in use was let go of (made again, or dropped): whatever
    // still holds the old one should let go of it too, so that its file,
    // replaced or not, is not kept open.
    void replaced();
    // The file the index was opened from was read through: intact, or
    // damaged (the index is then made again from the table).
    void fileChecked(bool intact);

private:
    struct Change {
        // Either document id is read again (written or deleted alike), or the
        // documents of typeIds are dropped.
        enum Kind { Reread, CategoriesEmptied } kind;
        QString id;
        QStringList typeIds;
    };
    void apply(const Change &c);
    void record(Change c);
    void compactWhenDue();
    // What a build, an opening or a compaction made, handed to built() on
    // the window's thread; one made after the indexer went goes nowhere.
    struct Made {
        std::unique_ptr<SearchIndex> index; // none: cancelled or failed (error)
        mv::db::Connection::FileId from; // the database file it read
        bool logged = false; // the database keeps a change log
        quint64 tag = 0;
        bool opened = false; // from the index file
        QString note; // why the file was not used
        QString error;
        double ms = 0;
    };
    // In the background: the index opened or built from the table at path.
    static Made build(const QString &path, SearchIndex::Mode mode, const std::function<void()> &hook,
                      const QString &skipFile, const std::atomic_bool &cancel);
    // In the background: the snapshot's index made again.
    static Made compact(std::shared_ptr<const SearchIndex::Snapshot> snapshot, const QString &database,
                        SearchIndex::Mode mode, const QString &file, quint64 tag, bool logged,
                        const std::atomic_bool &cancel);
    void built(Made made);
    void drop(const QString &message);
    // Lets go of an index whose file another program wants to write.
    void letGoOfLostFile();
    void checkFile();
    void fileCheckDone(bool intact, quint64 lineage);
    void stopChecking();
    // index_ becomes next; replaced() when that lets go of one.
    void setIndex(std::shared_ptr<SearchIndex> next);
    // A fresh stop flag for the work about to start.
    void arm();

    TmvlabDm &dm_;
    const SearchIndex::Mode mode_;
    std::shared_ptr<SearchIndex> index_;
    std::vector<Change> pending_; // changes made while a build or compaction runs
    bool working_ = false; // a build or a compaction is under way
    bool logged_ = false;
    quint64 tag_ = 0;
    bool openedFromFile_ = false;
    QString fileNote_;
    // The next start builds from the table, not from the file, for this
    // reason.
    QString skipFile_;
    mv::db::Connection::FileId builtFrom_; // the file index_ holds
    // The stop flag of the build or compaction under way (or of the last).
    std::shared_ptr<StopFlag> cancel_;
    double buildMs_ = 0;
    bool compacting_ = false;
    // Others changed documents while a build or compaction ran: its result
    // may miss that, so it is built again once done.
    bool rebuildWanted_ = false;
    std::function<void()> buildHook_;
    // Counts the indexes made from the table or opened from the file (a
    // compaction carries on its source's): what a check found concerns
    // the index in use only while this has not moved on.
    quint64 lineage_ = 0;
    // The stop flag of the check under way; null when none is.
    std::shared_ptr<StopFlag> checkStop_;
};

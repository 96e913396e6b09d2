#pragma once

// The program's one composition root: the data module over the chosen
// database and every service that works on it. main() builds one and hands
// it to the windows; the windows use the services and build none.

#include <QObject>
#include <QString>

#include <memory>

class SearchIndexer;
class StatementSearch;
class TmvlabDm;

namespace mv {

class BackupSchedule;
class ChangeEvents;
class PruneSchedule;

class KnowledgeBase : public QObject
{
    Q_OBJECT
public:
    // The program's knowledge base: its own data module over the database
    // at databasePath (a file or a server's database name).
    explicit KnowledgeBase(const QString &databasePath, QObject *parent = nullptr);
    // The services over a data module made elsewhere (tests, tools), which
    // must outlive this.
    explicit KnowledgeBase(TmvlabDm &dataModule, QObject *parent = nullptr);
    // The services go first (they may still be working on the data
    // module), then the data module when it is this one's.
    ~KnowledgeBase() override;

    QString databaseName() const;
    TmvlabDm &dataModule() const { return *dm_; }
    // Keeps the documents' contents indexed for the search box.
    SearchIndexer &indexer() const { return *indexer_; }
    // Keeps the documents' visible text indexed, for the search over what
    // the reader reads.
    SearchIndexer &textIndexer() const { return *textIndexer_; }
    // Runs the searches the index cannot answer yet, off the window's thread.
    StatementSearch &statementSearch() const { return *statementSearch_; }
    // Hears of what other programs (other machines) commit.
    ChangeEvents &changeEvents() const { return *changeEvents_; }

    // Starts the daily backup of a database on this machine (a database on
    // a server is backed up where it is kept: nothing then); once.
    void scheduleBackups();
    // Starts keeping the versions and the trash within bounds; once.
    void schedulePruning();

private:
    void buildServices();

    std::unique_ptr<TmvlabDm> ownDataModule_;
    TmvlabDm *dm_;
    // Children of this object, destroyed before the data module.
    SearchIndexer *indexer_ = nullptr;
    SearchIndexer *textIndexer_ = nullptr;
    StatementSearch *statementSearch_ = nullptr;
    ChangeEvents *changeEvents_ = nullptr;
    BackupSchedule *backups_ = nullptr;
    PruneSchedule *pruning_ = nullptr;
};

} // namespace mv

/*
 * Builds the two search indexers, the statement search and the change events over one data module.
 * That module is either made here from a database path or lent by the caller. The backup and prune
 * schedules start only on request. Every service is a QObject child, and the destructor deletes
 * them itself, so that none outlives the data module.
 */
#include "knowledgebase/knowledgebase.h"

#include "backup/backupschedule.h"
#include "db/error.h"
#include "events/changeevents.h"
#include "knowledgebase/pruneschedule.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"
#include "store/UnitDM.h"

namespace mv {

KnowledgeBase::KnowledgeBase(const QString &databasePath, QObject *parent)
    : QObject(parent),
      ownDataModule_(std::make_unique<TmvlabDm>(databasePath)),
      dm_(ownDataModule_.get())
{
    buildServices();
}

KnowledgeBase::KnowledgeBase(TmvlabDm &dataModule, QObject *parent) : QObject(parent), dm_(&dataModule)
{
    buildServices();
}

KnowledgeBase::~KnowledgeBase()
{
    // The children hold the data module (the indexer listens to its store):
    // they go while it still exists.
    const QObjectList children = this->children();
    for (QObject *child : children)
        delete child;
}

void KnowledgeBase::buildServices()
{
    const QString database = databaseName();
    indexer_ = new SearchIndexer(*dm_, this);
    indexer_->setObjectName(QStringLiteral("SearchIndexer1"));
    textIndexer_ = new SearchIndexer(*dm_, SearchIndex::Mode::Text, this);
    textIndexer_->setObjectName(QStringLiteral("TextIndexer1"));
    statementSearch_ = new StatementSearch(database, this);
    statementSearch_->setObjectName(QStringLiteral("StatementSearch1"));
    changeEvents_ = new ChangeEvents(database, this);
    changeEvents_->setObjectName(QStringLiteral("ChangeEvents1"));
}

QString KnowledgeBase::databaseName() const { return dm_->IBDatabaseMV.databaseName(); }

void KnowledgeBase::scheduleBackups()
{
    // The pointer check makes a second call do nothing; a server name gets no schedule at all.
    if (!backups_ && !db::isServerName(databaseName()))
        backups_ = new BackupSchedule(databaseName(), this);
}

void KnowledgeBase::schedulePruning()
{
    if (!pruning_)
        pruning_ = new PruneSchedule(databaseName(), this);
}

} // namespace mv

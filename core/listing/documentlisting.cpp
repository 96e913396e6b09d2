#include "listing/documentlisting.h"

#include "db/fbsql.h"
#include "listing/listingstatements.h"
#include "search/documentscan.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"
#include "store/UnitDM.h"
#include "text/gbkcodec.h"

DocumentListing::DocumentListing(QObject *parent) : QObject(parent) {}

void DocumentListing::setIndexer(SearchIndexer *indexer)
{
    if (indexer_)
        disconnect(indexer_, nullptr, this, nullptr);
    indexer_ = indexer;
    if (indexer_)
        connect(indexer_, &SearchIndexer::replaced, this, &DocumentListing::letGoOfOldIndex);
}

void DocumentListing::setTextIndexer(SearchIndexer *indexer)
{
    if (textIndexer_)
        disconnect(textIndexer_, nullptr, this, nullptr);
    textIndexer_ = indexer;
    if (textIndexer_)
        connect(textIndexer_, &SearchIndexer::replaced, this, &DocumentListing::letGoOfOldIndex);
}

void DocumentListing::letGoOfOldIndex()
{
    if (!index_ || (indexer_ && indexer_->shared() == index_) || (textIndexer_ && textIndexer_->shared() == index_))
        return;
    // The same rows, held here now: nothing the view shows changes.
    std::vector<Row> rows;
    rows.reserve(found_.size());
    for (const quint32 slot : found_)
        rows.push_back(index_->row(slot));
    rows_ = std::move(rows);
    found_ = SearchIndex::Slots();
    index_.reset();
}

void DocumentListing::setStatementSearch(StatementSearch *search)
{
    statementSearch_ = search;
    connect(search, &StatementSearch::finished, this, &DocumentListing::statementSearchFinished);
}

void DocumentListing::close()
{
    opened_ = Opened::Nothing;
    if (pending_) {
        statementSearch_->cancel();
        pending_ = 0;
    }
    waitingForText_ = false;
    statements_.clear();
    fromIndex_ = false;
    if (size() == 0 && !active_)
        return;
    emit rowsAboutToChange();
    rows_.clear();
    index_.reset();
    found_.clear();
    active_ = false;
    emit rowsChanged();
}

void DocumentListing::publish(std::vector<Row> rows)
{
    emit rowsAboutToChange();
    snippets_.clear();
    rows_ = std::move(rows);
    active_ = true;
    emit rowsChanged();
}

void DocumentListing::reopen(TmvlabDm &dm)
{
    const QString with = openedWith_;
    switch (opened_) {
    case Opened::Nothing:
        break;
    case Opened::Category:
        openCategory(dm, with);
        break;
    case Opened::Search:
        openSearch(dm, with);
        break;
    case Opened::TextSearch:
        openTextSearch(with);
        break;
    }
}

void DocumentListing::openCategory(TmvlabDm &dm, const QString &id)
{
    close();
    opened_ = Opened::Category;
    openedWith_ = id;
    bool numeric = false;
    id.toInt(&numeric);
    if (!numeric)
        throw mv::db::DbError(QStringLiteral("无效的类别编号: ") + id);
    if (listFromIndex(dm, id))
        return;
    publish(mv::categoryRows(dm, id, statements_));
}

void DocumentListing::showFound(std::shared_ptr<const SearchIndex> index, SearchIndex::Slots found)
{
    emit rowsAboutToChange();
    snippets_.clear();
    index_ = std::move(index);
    found_ = std::move(found);
    active_ = true;
    emit rowsChanged();
    fromIndex_ = true;
}

bool DocumentListing::listFromIndex(TmvlabDm &dm, const QString &id)
{
    std::shared_ptr<const SearchIndex> index = indexer_ ? indexer_->current() : nullptr;
    if (!index)
        return false;
    // The subtree's ids from the statements; the rows from the index, which
    // holds every document's row as the table has it.
    const std::vector<qint64> types = mv::subtreeCategories(dm, id, statements_);
    // Without sub-categories: its 10 newest; with: everything, newest first.
    showFound(index, index->listCategories(types, types.size() > 1 ? 0 : 10));
    return true;
}

bool DocumentListing::searchIndex(const QByteArray &needle)
{
    if (!indexer_)
        return false;
    std::shared_ptr<const SearchIndex> index = indexer_->current();
    if (!index) {
        indexer_->start();
        return false;
    }
    auto found = index->search(needle);
    if (!found)
        return false;
    showFound(std::move(index), std::move(*found));
    return true;
}

void DocumentListing::openSearch(TmvlabDm &dm, const QString &text)
{
    close();
    opened_ = Opened::Search;
    openedWith_ = text;
    const QByteArray needle = mv::GbkCodec::encode(text);
    if (searchIndex(needle))
        return;
    statements_.append(docsql::searchStatement());
    if (statementSearch_) {
        pending_ = ++tickets_;
        statementSearch_->start(pending_, needle);
        return;
    }
    publish(mv::searchDocumentRows(dm.IBDatabaseMV, needle));
}

void DocumentListing::statementSearchFinished(quint64 ticket, const QString &error)
{
    if (ticket != pending_)
        return;
    pending_ = 0;
    std::vector<Row> rows = statementSearch_->takeRows();
    if (error.isEmpty())
        publish(std::move(rows));
    else
        emit searchFailed(error);
    emit searchFinished();
}

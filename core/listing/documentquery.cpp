#include "listing/documentquery.h"

#include "db/fbsql.h"
#include "store/UnitDM.h"
#include "store/categorytree.h"
#include "text/gbkcodec.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"

#include <ibase.h>

#include <algorithm>

namespace docsql {

QString firstTenStatement(const QString &id)
{
    return QStringLiteral("select first 10 * from documents where  typeid=") + id + QStringLiteral(" order by id desc");
}

namespace {
// The category and everything below it, whatever the size of the subtree
// (an IN list would stop at 1,500 values).
QString subtree(const QString &id)
{
    return QStringLiteral("with recursive sub (id) as (select cast(") + id
        + QStringLiteral(
               " as integer) from rdb$database union all select t.id from type t join sub on t.parentid = sub.id)");
}
} // namespace

QString subtreeStatement(const QString &id)
{
    return subtree(id)
        + QStringLiteral(" select d.* from documents d join sub on d.typeid = sub.id order by d.id desc");
}

QString subtreeIdsStatement(const QString &id) { return SubtreeWalkStatement(id); }

} // namespace docsql

DocumentQuery::DocumentQuery(QObject *parent) : QAbstractTableModel(parent) {}

void DocumentQuery::setIndexer(SearchIndexer *indexer)
{
    if (indexer_)
        disconnect(indexer_, nullptr, this, nullptr);
    indexer_ = indexer;
    if (indexer_)
        connect(indexer_, &SearchIndexer::replaced, this, &DocumentQuery::letGoOfOldIndex);
}

void DocumentQuery::letGoOfOldIndex()
{
    if (!index_ || (indexer_ && indexer_->shared() == index_))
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

void DocumentQuery::setStatementSearch(StatementSearch *search)
{
    statementSearch_ = search;
    connect(search, &StatementSearch::finished, this, &DocumentQuery::statementSearchFinished);
}

void DocumentQuery::close()
{
    opened_ = Opened::Nothing;
    if (pending_) {
        statementSearch_->cancel();
        pending_ = 0;
    }
    statements_.clear();
    fromIndex_ = false;
    if (size() == 0 && !active_)
        return;
    beginResetModel();
    rows_.clear();
    index_.reset();
    found_.clear();
    active_ = false;
    endResetModel();
}

void DocumentQuery::publish(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    active_ = true;
    endResetModel();
}

void DocumentQuery::fetch(TmvlabDm &dm, const QString &sql, std::vector<Row> &out)
{
    statements_.append(sql);
    mv::db::Query q(dm.IBDatabaseMV);
    q.setSql(sql);
    q.open();
    mv::readDocumentRows(q, out, {});
}

void DocumentQuery::reopen(TmvlabDm &dm)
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
    }
}

void DocumentQuery::openCategory(TmvlabDm &dm, const QString &id)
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
    std::vector<Row> rows;
    if (!hasSubCategories(dm, id))
        fetch(dm, docsql::firstTenStatement(id), rows);
    else
        fetchSubtree(dm, id, rows);
    publish(std::move(rows));
}

void DocumentQuery::fetchSubtree(TmvlabDm &dm, const QString &id, std::vector<Row> &rows)
{
    try {
        fetch(dm, docsql::subtreeStatement(id), rows);
        return;
    } catch (const mv::db::DbError &e) {
        // The engine ends a recursive statement deeper than 1,024 levels (a
        // longer chain, or a cycle, as a received file may hold): the
        // program walks the tree and reads the documents by category.
        if (!e.codes().contains(isc_req_max_clones_exceeded))
            throw;
    }
    rows.clear();
    const TArr below = SubtreeRows(dm, id, &statements_);
    // A category whose only "child" is itself has none: its 10 newest, as
    // the index lists it.
    if (below.empty()) {
        fetch(dm, docsql::firstTenStatement(id), rows);
        return;
    }
    QStringList ids{id};
    for (const TNodeInfo &row : below)
        ids.append(row.Id);
    // An IN list takes at most 1,500 values.
    constexpr qsizetype Slice = 1000;
    for (qsizetype at = 0; at < ids.size(); at += Slice)
        fetch(dm,
              QStringLiteral("select * from documents where typeid in (") + ids.mid(at, Slice).join(QLatin1Char(','))
                  + QStringLiteral(")"),
              rows);
    // Newest first, as the statement orders them.
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.id.toLongLong() > b.id.toLongLong(); });
}

bool DocumentQuery::hasSubCategories(TmvlabDm &dm, const QString &id)
{
    mv::db::Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select first 1 id from type where parentid=") + id);
    q.open();
    return !q.eof();
}

void DocumentQuery::showFound(std::shared_ptr<const SearchIndex> index, SearchIndex::Slots found)
{
    beginResetModel();
    index_ = std::move(index);
    found_ = std::move(found);
    active_ = true;
    endResetModel();
    fromIndex_ = true;
}

bool DocumentQuery::listFromIndex(TmvlabDm &dm, const QString &id)
{
    std::shared_ptr<const SearchIndex> index = indexer_ ? indexer_->current() : nullptr;
    if (!index)
        return false;
    // One statement for the subtree's ids (one more for each further
    // thousand levels); the rows come from the index, which holds every
    // document's row as the table has it.
    std::vector<qint64> types{id.toLongLong()};
    for (const TNodeInfo &row : SubtreeRows(dm, QString::number(id.toLongLong()), &statements_))
        types.push_back(row.Id.toLongLong());
    // Without sub-categories: its 10 newest; with: everything, newest first.
    showFound(index, index->listCategories(types, types.size() > 1 ? 0 : 10));
    return true;
}

bool DocumentQuery::searchIndex(const QByteArray &needle)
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

std::vector<DocumentQuery::Row> DocumentQuery::searchRows(mv::db::Connection &c, const QByteArray &needle,
                                                          const std::function<bool()> &stop)
{
    return mv::searchDocumentRows(c, needle, stop);
}

void DocumentQuery::openSearch(TmvlabDm &dm, const QString &text)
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
    publish(searchRows(dm.IBDatabaseMV, needle));
}

void DocumentQuery::statementSearchFinished(quint64 ticket, const QString &error)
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

QString DocumentQuery::fieldByName(int r, const QString &name) const
{
    if (r < 0 || r >= size())
        throw std::out_of_range("document row");
    const Row row = this->row(r);
    const QString n = name.toUpper();
    if (n == QLatin1String("ID"))
        return row.id;
    if (n == QLatin1String("TITLE"))
        return row.title;
    if (n == QLatin1String("DATE"))
        return row.date;
    if (n == QLatin1String("TYPEID"))
        return row.typeId;
    return {};
}

QString DocumentQuery::label(int column)
{
    switch (column) {
    case Title:
        return QStringLiteral("标题");
    case Id:
        return QStringLiteral("编号");
    case TypeId:
        return QStringLiteral("类别编号");
    case Date:
        return QStringLiteral("日期");
    }
    return {};
}

QString DocumentQuery::fieldName(int column)
{
    static const char *const names[] = {"TITLE", "ID", "TYPEID", "DATE"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

int DocumentQuery::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : size(); }

int DocumentQuery::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DocumentQuery::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= size())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A row from the index is read from its file each time: only the
        // rows painted are ever read.
        const Row r = row(index.row());
        switch (index.column()) {
        case Title:
            return r.title;
        case Id:
            return r.id;
        case TypeId:
            return r.typeId;
        case Date:
            return r.date;
        }
        return {};
    }
    default:
        return {};
    }
}

QVariant DocumentQuery::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return label(section);
    return {};
}

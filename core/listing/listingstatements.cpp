#include "listing/listingstatements.h"

#include "db/fbsql.h"
#include "search/documentscan.h"
#include "store/UnitDM.h"
#include "store/categorytree.h"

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

namespace mv {

namespace {

void fetch(TmvlabDm &dm, const QString &sql, std::vector<DocumentRow> &out, QStringList &statements)
{
    statements.append(sql);
    db::Query q(dm.IBDatabaseMV);
    q.setSql(sql);
    q.open();
    readDocumentRows(q, out, {});
}

bool hasSubCategories(TmvlabDm &dm, const QString &id)
{
    db::Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select first 1 id from type where parentid=") + id);
    q.open();
    return !q.eof();
}

// Every document of the category's subtree, newest first: one statement,
// or a walk of the tree where it is deeper than the engine's recursion.
void fetchSubtree(TmvlabDm &dm, const QString &id, std::vector<DocumentRow> &rows, QStringList &statements)
{
    try {
        fetch(dm, docsql::subtreeStatement(id), rows, statements);
        return;
    } catch (const db::DbError &e) {
        // The engine ends a recursive statement deeper than 1,024 levels (a
        // longer chain, or a cycle, as a received file may hold): the
        // program walks the tree and reads the documents by category.
        if (!e.codes().contains(isc_req_max_clones_exceeded))
            throw;
    }
    rows.clear();
    const TArr below = SubtreeRows(dm, id, &statements);
    // A category whose only "child" is itself has none: its 10 newest, as
    // the index lists it.
    if (below.empty()) {
        fetch(dm, docsql::firstTenStatement(id), rows, statements);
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
              rows, statements);
    // Newest first, as the statement orders them.
    std::sort(rows.begin(), rows.end(),
              [](const DocumentRow &a, const DocumentRow &b) { return a.id.toLongLong() > b.id.toLongLong(); });
}

} // namespace

std::vector<DocumentRow> categoryRows(TmvlabDm &dm, const QString &id, QStringList &statements)
{
    std::vector<DocumentRow> rows;
    if (!hasSubCategories(dm, id))
        fetch(dm, docsql::firstTenStatement(id), rows, statements);
    else
        fetchSubtree(dm, id, rows, statements);
    return rows;
}

std::vector<qint64> subtreeCategories(TmvlabDm &dm, const QString &id, QStringList &statements)
{
    // One statement for the subtree's ids (one more for each further
    // thousand levels).
    std::vector<qint64> types{id.toLongLong()};
    for (const TNodeInfo &row : SubtreeRows(dm, QString::number(id.toLongLong()), &statements))
        types.push_back(row.Id.toLongLong());
    return types;
}

} // namespace mv

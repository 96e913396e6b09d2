/*
 * Runs the SQL that reads the documents table in three ways. The first is the LIKE search, whose
 * byte hits may be filtered to character boundaries. The second is the full scan in table order
 * that feeds the index. The third is the one-row reread behind SearchIndex::refresh. The search
 * binds columns by name, while the scan and refresh bind them by position, so SelectDocuments'
 * column order and readDocument's indexes must stay in step.
 */
#include "search/documentscan.h"

#include "db/fbsql.h"
#include "search/textmatch.h"
#include "search/textscan.h"

namespace docsql {

QString searchStatement() { return QStringLiteral("select * from documents where  content like :PATTERN escape '#'"); }

} // namespace docsql

namespace mv {

using namespace textscan;

void readDocumentRows(db::Query &q, std::vector<DocumentRow> &out, const std::function<bool(int)> &keep,
                      const std::function<bool()> &stop)
{
    // Bound by name; the content column is read only when keep asks for it.
    const int id = q.fieldIndex(QStringLiteral("ID"));
    const int title = q.fieldIndex(QStringLiteral("TITLE"));
    const int date = q.fieldIndex(QStringLiteral("DATE"));
    const int type = q.fieldIndex(QStringLiteral("TYPEID"));
    const int content = q.fieldIndex(QStringLiteral("CONTENT"));
    // stop is polled before each row, so a stop already true reads nothing; rows appended before
    // it stay in out.
    while (!q.eof() && !(stop && stop())) {
        // keep gets only the content column's index and reads the bytes itself; without keep every
        // row is appended.
        if (!keep || keep(content))
            out.push_back({q.field(id), q.field(title), q.field(date), q.field(type)});
        q.next();
    }
}

std::vector<DocumentRow> searchDocumentRows(db::Connection &c, const QByteArray &needle,
                                            const std::function<bool()> &stop)
{
    // Decided once per needle; when false, no filter is built and every row the database matched
    // is kept.
    const bool check = docsql::needsBoundaryCheck(needle);
    db::Query q(c);
    q.setSql(docsql::searchStatement());
    q.setParamBytes(QStringLiteral("PATTERN"), docsql::likePattern(needle));
    q.open();
    std::vector<DocumentRow> rows;
    // The database compares bytes; a hit that starts inside a character is
    // not a hit of the text.
    readDocumentRows(q, rows,
                     check ? std::function<bool(int)>(
                         [&](int content) { return docsql::matchesOnCharBoundary(q.fieldBytes(content), needle); })
                           : std::function<bool(int)>(),
                     stop);
    return rows;
}

namespace {

const QString SelectDocuments =
    QStringLiteral("select id, title, \"DATE\", typeid, content, rdb$db_key from documents");
// Reads columns by position, so it relies on SelectDocuments' order: id, title, DATE, typeid,
// content, db_key.
SearchIndex::Document readDocument(const mv::db::Query &q)
{
    SearchIndex::Document d;
    d.row = {q.field(0), q.field(1), q.field(2), q.field(3)};
    d.idNumber = d.row.id.toLongLong();
    bool typed = false;
    // A type id that does not parse as an integer, an empty one for instance, becomes NoType
    // rather than 0.
    d.typeNumber = d.row.typeId.toLongLong(&typed);
    if (!typed)
        d.typeNumber = NoType;
    // Null and empty content both yield empty bytes here; hasContent is what tells them apart.
    d.hasContent = !q.isNull(4);
    d.content = q.fieldBytes(4);
    d.recordNumber = recordNumber(q.fieldBytes(5));
    return d;
}

} // namespace

bool scanDocuments(db::Connection &c, const std::function<void(SearchIndex::Document)> &add,
                   const std::atomic_bool *cancel, const std::function<void()> &opened)
{
    db::Query q(c);
    q.setSql(SelectDocuments);
    q.open();
    // Called after the statement opens and before any row, so even an empty table reports it.
    if (opened)
        opened();
    while (!q.eof()) {
        // Checked before each row; documents already given to add stay given when this returns
        // false.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        add(readDocument(q));
        q.next();
    }
    return true;
}

} // namespace mv

void SearchIndex::refresh(mv::db::Connection &c, const QString &id)
{
    bool numeric = false;
    // Only a parsed number reaches the SQL, rebuilt by QString::number, so the caller's text never
    // enters the statement.
    const qint64 n = id.toLongLong(&numeric);
    if (!numeric)
        return;
    mv::db::Query q(c);
    q.setSql(mv::SelectDocuments + QStringLiteral(" where id=") + QString::number(n));
    q.open();
    // No row means the document left the table, so its index entry goes too.
    if (q.eof()) {
        remove(QString::number(n));
        return;
    }
    // Text mode stores the reading form, as the full scans do, so refreshed and scanned documents
    // match.
    put(mode_ == Mode::Text ? readingForm(mv::readDocument(q)) : mv::readDocument(q));
}

#include "search/documentscan.h"

#include "db/fbsql.h"
#include "search/textmatch.h"

namespace docsql {

QString searchStatement()
{
    return QStringLiteral("select * from documents where  content like :PATTERN escape '#'");
}

} // namespace docsql

namespace mv {

void readDocumentRows(db::Query &q, std::vector<DocumentRow> &out, const std::function<bool(int)> &keep,
                      const std::function<bool()> &stop)
{
    // Bound by name; the content column is read only when keep asks for it.
    const int id = q.fieldIndex(QStringLiteral("ID"));
    const int title = q.fieldIndex(QStringLiteral("TITLE"));
    const int date = q.fieldIndex(QStringLiteral("DATE"));
    const int type = q.fieldIndex(QStringLiteral("TYPEID"));
    const int content = q.fieldIndex(QStringLiteral("CONTENT"));
    while (!q.eof() && !(stop && stop())) {
        if (!keep || keep(content))
            out.push_back({q.field(id), q.field(title), q.field(date), q.field(type)});
        q.next();
    }
}

std::vector<DocumentRow> searchDocumentRows(db::Connection &c, const QByteArray &needle,
                                            const std::function<bool()> &stop)
{
    const bool check = docsql::needsBoundaryCheck(needle);
    db::Query q(c);
    q.setSql(docsql::searchStatement());
    q.setParamBytes(QStringLiteral("PATTERN"), docsql::likePattern(needle));
    q.open();
    std::vector<DocumentRow> rows;
    // The database compares bytes; a hit that starts inside a character is
    // not a hit of the text.
    readDocumentRows(q, rows,
                     check ? std::function<bool(int)>([&](int content) {
                         return docsql::matchesOnCharBoundary(q.fieldBytes(content), needle);
                     })
                           : std::function<bool(int)>(),
                     stop);
    return rows;
}

} // namespace mv

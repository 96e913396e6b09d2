#pragma once

// The documents' rows as the search statement gives them: the one scan of
// the documents table that holds its SQL, run by the statement search on a
// connection of its own and by the list when it has none.

#include "store/documentrow.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace mv::db {
class Connection;
class Query;
}

namespace docsql {
// The search statement; its one parameter is PATTERN.
QString searchStatement();
} // namespace docsql

namespace mv {

// Appends the open query's rows, those that keep (given the content
// column's index) accepts when it is set, read until stop (when set) says
// so.
void readDocumentRows(db::Query &q, std::vector<DocumentRow> &out, const std::function<bool(int)> &keep,
                      const std::function<bool()> &stop = {});

// The search statement's rows for needle on connection c, read until stop
// (when set) says so.
std::vector<DocumentRow> searchDocumentRows(db::Connection &c, const QByteArray &needle,
                                            const std::function<bool()> &stop = {});

} // namespace mv

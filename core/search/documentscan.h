#pragma once

// The documents as the database gives them: the one place that holds the
// SQL that reads the documents table, for the search statement's rows (run
// by the statement search on a connection of its own, and by the list when
// it has none) and for the documents the index is made from.

#include "search/searchindex.h"
#include "store/documentrow.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace mv::db {
class Connection;
class Query;
} // namespace mv::db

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

// Every document in the table's natural order, each given to add, until
// cancel (when set) says so; false then. opened (when set) is told once the
// statement runs.
bool scanDocuments(db::Connection &c, const std::function<void(SearchIndex::Document)> &add,
                   const std::atomic_bool *cancel, const std::function<void()> &opened);

} // namespace mv

#pragma once

// The statements that list a category's documents, and the rows they bring
// back: every statement of the document list in one place (the search's
// own is the document scan's).

#include "store/documentrow.h"

#include <QString>
#include <QStringList>

#include <vector>

class TmvlabDm;

namespace docsql {

// The statement for a category without sub-categories (its 10 newest).
QString firstTenStatement(const QString &id);
// The statement for a category and every category below it, newest first.
QString subtreeStatement(const QString &id);
// The first statement of the walk that gives the ids of a category and of
// every category below it (see SubtreeRows).
QString subtreeIdsStatement(const QString &id);

} // namespace docsql

namespace mv {

// The documents of category id (decimal digits): its 10 newest without
// sub-categories, otherwise every document of its subtree; newest first.
// Each statement that lists documents is appended to statements before it
// runs, so that one that failed is there too.
std::vector<DocumentRow> categoryRows(TmvlabDm &dm, const QString &id, QStringList &statements);

// Category id (decimal digits) followed by every category below it, at any
// depth, for the index to list; the walk's statements are appended to
// statements.
std::vector<qint64> subtreeCategories(TmvlabDm &dm, const QString &id, QStringList &statements);

} // namespace mv

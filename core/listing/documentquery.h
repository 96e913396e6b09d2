#pragma once

// IBQueryDocument: the document list as one object, a listing and the
// table of its rows. What it lists and from where is DocumentListing's,
// the statements are listingstatements', the table is DocumentRowsModel.

#include "listing/documentlisting.h"
#include "listing/documentrowsmodel.h"
#include "listing/listingstatements.h"
#include "search/documentscan.h"
#include "search/textmatch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace mv::db {
class Connection;
} // namespace mv::db

class DocumentQuery : public DocumentRowsModel
{
    Q_OBJECT
public:
    explicit DocumentQuery(QObject *parent = nullptr);

    // See DocumentListing for each.
    void setIndexer(SearchIndexer *indexer) { listing()->setIndexer(indexer); }
    void setStatementSearch(StatementSearch *search) { listing()->setStatementSearch(search); }
    void openCategory(TmvlabDm &dm, const QString &id) { listing()->openCategory(dm, id); }
    void openSearch(TmvlabDm &dm, const QString &text) { listing()->openSearch(dm, text); }
    void setTextIndexer(SearchIndexer *indexer) { listing()->setTextIndexer(indexer); }
    void openTextSearch(const QString &text) { listing()->openTextSearch(text); }
    bool textSearchShown() const { return listing()->textSearchShown(); }
    void close() { listing()->close(); }
    void reopen(TmvlabDm &dm) { listing()->reopen(dm); }
    bool active() const { return listing()->active(); }
    bool searching() const { return listing()->searching(); }
    QStringList lastStatements() const { return listing()->lastStatements(); }
    bool answeredFromIndex() const { return listing()->answeredFromIndex(); }

    // The search statement's rows for needle on connection c, read until
    // stop (when set) says so.
    static std::vector<Row> searchRows(mv::db::Connection &c, const QByteArray &needle,
                                       const std::function<bool()> &stop = {})
    {
        return mv::searchDocumentRows(c, needle, stop);
    }

signals:
    // The listing's, passed on.
    void searchFailed(const QString &message);
    void searchFinished();
};

#pragma once

// What the document list holds: the rows of a category or of a search,
// from the search index while the indexer has one, from the statements
// otherwise. Not a model: whoever shows the rows hears of their changes by
// rowsAboutToChange and rowsChanged.

#include "search/searchindex.h"
#include "store/documentrow.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class SearchIndexer;
class StatementSearch;
class TmvlabDm;

class DocumentListing : public QObject
{
    Q_OBJECT
public:
    using Row = DocumentRow;

    explicit DocumentListing(QObject *parent = nullptr);

    // Searches go to the indexer's index while it has one (same rows, same
    // order), to the database otherwise; a search also restarts an indexer
    // that has neither an index nor a build running.
    void setIndexer(SearchIndexer *indexer);
    // With a statement search, a search the index cannot answer runs there:
    // openSearch empties the list and returns, the rows follow when the
    // statement is done (searchFinished). Without, it runs here and now.
    void setStatementSearch(StatementSearch *search);

    // A category's documents: its 10 newest without sub-categories,
    // otherwise every document of its subtree; newest first.
    void openCategory(TmvlabDm &dm, const QString &id);
    // Documents whose content holds text (case-sensitive; empty text: every
    // document with content), in the database's order.
    void openSearch(TmvlabDm &dm, const QString &text);
    // The index of the documents' visible text, for openTextSearch.
    void setTextIndexer(SearchIndexer *indexer);
    // Documents whose visible text or title holds every word of text
    // (whatever their case or width: see text/visibletext.h), those whose
    // title holds them first, each part newest first. Until the index of
    // the visible text is ready the list stays empty and searching() is
    // true: the caller searches again once the indexer is ready.
    void openTextSearch(const QString &text);
    // The rows are those of a search over the visible text.
    bool textSearchShown() const { return opened_ == Opened::TextSearch; }
    // For such a row: the visible text around its first hit, as HTML with
    // the hit in bold; empty otherwise.
    QString snippet(int r) const;
    // The same when it is made already; otherwise empty, and it is made
    // right after (with the others asked for meanwhile): snippetsMade
    // follows. So a keystroke's rows are shown at once, their snippets a
    // moment later.
    QString snippetWhenMade(int r) const;

    // Empties the list (a failed open leaves it so); a search still running
    // is dropped.
    void close();
    // Runs the last open again (a category's documents or a search), to
    // show what others changed meanwhile; nothing when nothing is listed.
    void reopen(TmvlabDm &dm);

    bool active() const { return active_; }
    // A search whose rows have not come yet.
    bool searching() const { return pending_ != 0 || waitingForText_; }
    // The statements the last open ran, in order (none when the index
    // answered the search).
    QStringList lastStatements() const { return statements_; }
    bool answeredFromIndex() const { return fromIndex_; }

    int size() const { return int(index_ ? found_.size() : rows_.size()); }
    // A row from the index is read from its file each time it is asked for.
    Row row(int r) const { return index_ ? index_->row(found_[size_t(r)]) : rows_[size_t(r)]; }

signals:
    // The rows are about to be replaced; row() and size() still give the
    // old ones.
    void rowsAboutToChange();
    // The new rows are there.
    void rowsChanged();
    // The statement search failed; the list stays empty. The window shows
    // the message, the listing opens no box.
    void searchFailed(const QString &message);
    // The rows of a search run by the statement search are there (or its
    // failure was told by searchFailed).
    void searchFinished();
    // The snippets of rows first to last asked for by snippetWhenMade are
    // made.
    void snippetsMade(int first, int last);

private:
    void statementSearchFinished(quint64 ticket, const QString &error);
    void publish(std::vector<Row> rows);

    bool searchIndex(const QByteArray &needle);
    // The rows shown from an index the indexer no longer uses are copied
    // here, so that the old index (and its file) can go.
    void letGoOfOldIndex();
    bool listFromIndex(TmvlabDm &dm, const QString &id);
    void showFound(std::shared_ptr<const SearchIndex> index, SearchIndex::Slots found);

    std::vector<Row> rows_; // from the database
    // From the index: its documents, which it keeps (as they were) while
    // this holds it, however it changes meanwhile.
    std::shared_ptr<const SearchIndex> index_;
    SearchIndex::Slots found_;
    QStringList statements_;
    SearchIndexer *indexer_ = nullptr;
    SearchIndexer *textIndexer_ = nullptr;
    QStringList words_; // of the search over the visible text shown
    bool waitingForText_ = false; // for the index of the visible text
    mutable QHash<int, QString> snippets_; // by row, of the rows shown
    mutable std::vector<int> snippetsWanted_; // rows whose snippet is to be made
    void makeWantedSnippets();
    // What the reader sees of the documents shown lately, by id and body.
    mutable QCache<QByteArray, QString> visibleTexts_{4 << 20};
    StatementSearch *statementSearch_ = nullptr;
    quint64 tickets_ = 0;
    quint64 pending_ = 0; // the statement search's request the list waits for
    bool active_ = false;
    bool fromIndex_ = false;
    enum class Opened { Nothing, Category, Search, TextSearch } opened_ = Opened::Nothing;
    QString openedWith_; // the category id or the search text
};

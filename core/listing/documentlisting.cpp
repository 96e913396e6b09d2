#include "listing/documentlisting.h"

#include "db/fbsql.h"
#include "listing/listingstatements.h"
#include "search/documentscan.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"
#include "store/UnitDM.h"
#include "text/gbkcodec.h"
#include "text/visibletext.h"

#include <QTimer>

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
    snippetsWanted_.clear();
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
    snippetsWanted_.clear();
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

// The search over the visible text: the index of that text answers it, or,
// until it is ready, nothing does (no statement can).

void DocumentListing::openTextSearch(const QString &text)
{
    close();
    opened_ = Opened::TextSearch;
    openedWith_ = text;
    words_ = mv::searchWords(text);
    std::shared_ptr<const SearchIndex> index = textIndexer_ ? textIndexer_->current() : nullptr;
    std::optional<SearchIndex::Slots> found;
    if (index)
        found = index->searchWords(words_);
    if (!found) {
        // Not ready, or damaged (being made again): the rows come once it
        // is ready.
        if (textIndexer_)
            textIndexer_->start();
        waitingForText_ = true;
        return;
    }
    showFound(std::move(index), std::move(*found));
}

QString DocumentListing::snippet(int r) const
{
    if (opened_ != Opened::TextSearch || r < 0 || r >= size())
        return {};
    if (const auto known = snippets_.constFind(r); known != snippets_.constEnd())
        return known.value();
    // Only the rows painted are asked for; a long scroll keeps no more
    // than a few screens of them.
    if (snippets_.size() > 512)
        snippets_.clear();
    const qint64 id = row(r).id.toLongLong();
    // Where the first word is, in the folded text the index holds (found
    // there without folding anything).
    QString folded;
    qsizetype at = -1;
    if (index_ && index_->mode() == SearchIndex::Mode::Text) {
        if (const std::optional<QByteArray> text = index_->contentOf(id)) {
            folded = mv::GbkCodec::decode(*text);
            folded.remove(0, folded.indexOf(QLatin1Char('\n')) + 1);
            for (const QString &w : words_) {
                const qsizetype i = folded.indexOf(w);
                if (i >= 0 && (at < 0 || i < at))
                    at = i;
            }
        }
    }
    // What the reader sees, with its case and widths, from the stored body
    // the other index holds; the folded text when there is none.
    QString visible = folded;
    std::shared_ptr<const SearchIndex> markup = indexer_ ? indexer_->shared() : nullptr;
    if (const std::optional<QByteArray> body = markup ? markup->contentOf(id) : std::nullopt) {
        const QByteArray key = QByteArray::number(id) + ':' + QByteArray::number(qHash(*body), 16);
        if (const QString *seen = visibleTexts_.object(key)) {
            visible = *seen;
        } else {
            visible = mv::visibleText(mv::GbkCodec::decode(*body));
            visibleTexts_.insert(key, new QString(visible), int(std::max<qsizetype>(1, visible.size())));
        }
    }
    // Folding keeps most text as long as it was: the hit is near the same
    // place in what the reader sees, and only that stretch is folded again.
    QString s;
    constexpr qsizetype Around = 100;
    if (at >= 0 && visible.size() > 4 * Around) {
        const qsizetype from = std::max<qsizetype>(0, at - Around);
        s = mv::snippet(visible.mid(from, 3 * Around), words_);
        if (!s.isEmpty() && from > 0 && !s.startsWith(QChar(0x2026)))
            s.prepend(QChar(0x2026));
        if (!s.isEmpty() && from + 3 * Around < visible.size() && !s.endsWith(QChar(0x2026)))
            s.append(QChar(0x2026));
    }
    if (s.isEmpty())
        s = mv::snippet(visible, words_);
    snippets_.insert(r, s);
    return s;
}

QString DocumentListing::snippetWhenMade(int r) const
{
    if (opened_ != Opened::TextSearch || r < 0 || r >= size())
        return {};
    if (const auto known = snippets_.constFind(r); known != snippets_.constEnd())
        return known.value();
    if (snippetsWanted_.empty())
        QTimer::singleShot(0, const_cast<DocumentListing *>(this), &DocumentListing::makeWantedSnippets);
    snippetsWanted_.push_back(r);
    return {};
}

void DocumentListing::makeWantedSnippets()
{
    std::vector<int> rows = std::exchange(snippetsWanted_, {});
    if (rows.empty())
        return; // the rows changed meanwhile
    int first = rows.front(), last = rows.front();
    for (const int r : rows) {
        snippet(r);
        first = std::min(first, r);
        last = std::max(last, r);
    }
    emit snippetsMade(first, last);
}

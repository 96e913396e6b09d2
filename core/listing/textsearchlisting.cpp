#include "listing/documentlisting.h"

#include "search/searchindexer.h"
#include "text/gbkcodec.h"
#include "text/visibletext.h"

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
    QString visible;
    // The stored body as the other index holds it: what the reader sees,
    // with its case and widths, comes from it.
    std::shared_ptr<const SearchIndex> markup = indexer_ ? indexer_->shared() : nullptr;
    if (const std::optional<QByteArray> body = markup ? markup->contentOf(id) : std::nullopt) {
        visible = mv::visibleText(mv::GbkCodec::decode(*body));
    } else if (index_ && index_->mode() == SearchIndex::Mode::Text) {
        // Folded, but the words in it.
        if (const std::optional<QByteArray> folded = index_->contentOf(id)) {
            const QString text = mv::GbkCodec::decode(*folded);
            visible = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        }
    }
    QString s = mv::snippet(visible, words_);
    snippets_.insert(r, s);
    return s;
}

#pragma once

// An index of the characters the documents' stored contents contain, so
// that a search finds exactly the documents the LIKE statement finds (a
// case-sensitive byte match that begins on a character boundary), in the
// table's natural order, without reading the table. A search that extends
// the one before it (the next keystroke) starts each document where the
// shorter text was found.
//
// The stored text is cut into characters as GbkCodec::charLength cuts it.
// Every document's distinct characters and distinct pairs of neighbouring
// characters have posting lists (document slots, delta-coded). A search text
// of one or two characters is answered by one list alone; a longer one by
// intersecting the lists of its pairs and confirming each candidate in its
// content.
//
// The index lives in a file beside the database, written whole and
// atomically and opened mapped: the documents' rows, contents and posting
// lists stay in the file, which the system pages in and out, and the program
// holds little more than which of them have been replaced since. Documents
// put after that live in memory beside the file's, in slots after its slots,
// with posting lists of their own; a list is the file's part followed by the
// memory's. A database that takes no file (read-only) gets an index held
// wholly in memory. How the file is read, checked and let go of when
// another program writes it: see indexfile.h.
//
// Not thread-safe: built on one thread, then used on one thread at a time.

#include "store/changelog.h"
#include "store/documentrow.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv::db {
class Connection;
class Query;
} // namespace mv::db

namespace mv::indexfile {
class View;
} // namespace mv::indexfile

class SearchIndex
{
public:
    // What a document's text is to the index: its stored bytes (a search
    // matches the markup, case and all), or the text a reader sees of it
    // (its title, then its visible text, both folded: see
    // text/visibletext.h), for the search over what the reader reads.
    enum class Mode { Markup, Text };

    // A document held in memory.
    struct Document {
        DocumentRow row;
        qint64 idNumber = 0;
        qint64 typeNumber = 0; // TYPEID; none when null
        QByteArray content; // stored bytes
        quint64 recordNumber = 0; // position in the table's natural order
        QByteArray sync; // per 64 bytes: where its first character starts
        bool hasContent = false; // CONTENT is not null
        bool alive = true; // false once replaced or deleted
        // Holds a four-byte form whose last two bytes are not those of a
        // four-byte character: its hits are checked byte by byte as the
        // LIKE statement and the boundary rule see them.
        bool irregular = false;
        // In a Text index: which marks its title's characters set (see
        // titleMarksOf).
        quint32 titleMarks = 0;
    };

    // Documents as their slots: a slot names one document for as long as
    // the index lives, replaced or deleted since or not.
    using Slots = std::vector<quint32>;

    struct Stats {
        qint64 documents = 0;
        qint64 documentSlots = 0; // document places held, living or not
        qint64 contentBytes = 0; // the living documents' stored bytes
        qint64 indexBytes = 0; // posting lists and their tables, the rows
        qint64 memoryBytes = 0; // of all that, what is held in memory rather than in the file
        qint64 postingLists = 0;
        qint64 postings = 0;
    };

    // What a compaction makes the index again from: the living documents in
    // natural order, sharing their contents with the index (or its file,
    // which it keeps mapped), so that another thread can read them while
    // the index goes on changing.
    class Snapshot;

    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // Reads every document through c into an index held in memory. Returns
    // null when cancel becomes set. opened runs once the rows are being read
    // (what they are is fixed then).
    static std::unique_ptr<SearchIndex> load(mv::db::Connection &c, const std::atomic_bool *cancel = nullptr,
                                             const std::function<void()> &opened = {}, Mode mode = Mode::Markup);
    // Reads every document through c into a file at path, written
    // atomically with the database's tag and position (the change log it
    // covers), and opens it. The contents go to the file as they are read,
    // never held in memory all at once. Null when cancelled, or with the
    // reason in error when the file could not be written or opened.
    static std::unique_ptr<SearchIndex> build(mv::db::Connection &c, const QString &path, quint64 tag,
                                              const LogPosition &position, const std::atomic_bool *cancel,
                                              const std::function<void()> &opened, QString *error,
                                              Mode mode = Mode::Markup);

    // A replaced or deleted document leaves its slot and its postings
    // behind until the index is made again from the living documents; so
    // does a document put beside a file, in memory. True once they are
    // worth that.
    bool wantsCompaction() const;
    std::shared_ptr<const Snapshot> snapshot() const;
    // An index of the snapshot's documents: written to path (with tag and
    // the snapshot's position) and opened from there, or, with no path or
    // when that fails (why in error), held in memory. Null when cancelled.
    static std::unique_ptr<SearchIndex> compacted(const Snapshot &s, const QString &path, quint64 tag,
                                                  const std::atomic_bool *cancel = nullptr, QString *error = nullptr);

    // Reads document id (decimal text) again through c: replaces what the
    // index holds of it, or drops it when the row is gone.
    void refresh(mv::db::Connection &c, const QString &id);
    // Drops every document filed under one of these categories.
    void removeCategories(const QStringList &typeIds);

    // Adds a document, or replaces the one with the same id. Its content is
    // taken as it is, whatever the mode (see readingForm).
    void put(Document doc);
    // A document read from the table as a Text index holds it: its content
    // the folded title, a line break (which folded text never holds), and
    // its folded visible text.
    static Document readingForm(Document doc);
    Mode mode() const { return mode_; }
    void remove(const QString &id);

    // The documents whose content holds needle (stored bytes) beginning on a
    // character boundary, in natural order; an empty needle gives every
    // document whose content is not null. No value when the needle ends in a
    // character whose length depends on what follows it (never the case for
    // encoded text): the caller then asks the database.
    std::optional<Slots> search(const QByteArray &needle) const;

    // For a Text index: the documents whose text holds every one of words
    // (folded, as searchWords gives them), those whose title holds them all
    // first, each part highest id first. No words: every document, highest
    // id first. No value when a word is one the index cannot answer.
    std::optional<Slots> searchWords(const QStringList &words) const;
    // The stored bytes of the living document id; none when the index does
    // not hold it.
    std::optional<QByteArray> contentOf(qint64 id) const;

    // The documents filed under one of typeIds, highest id first; at most
    // limit of them, or all when limit is 0.
    Slots listCategories(const std::vector<qint64> &typeIds, size_t limit) const;

    // What the list shows of the document in a slot given out by this
    // index, as the table had it when it was put.
    DocumentRow row(quint32 slot) const;

    // The index written at path, mapped. Null, with the reason in why, when
    // the file is missing, damaged, of another format, of another database
    // (tag), or not written by this user's program (its seal).
    static std::unique_ptr<SearchIndex> open(const QString &path, quint64 tag, QString *why = nullptr,
                                             Mode mode = Mode::Markup);
    // The file beside a database where its index of that mode is kept.
    static QString pathFor(const QString &databasePath, Mode mode = Mode::Markup);
    bool mapped() const { return map_ != nullptr; }
    // Another program wants to write the file the index was opened from:
    // every holder lets go of the index, the sooner the better (the other
    // program waits until then), and it is made again.
    bool fileLost() const;
    // A block of the file's text or lists did not match its digest when
    // first used: searches give no answer (the database answers), and the
    // index is made again.
    bool damaged() const;
    // Reads the contents and postings of the file the index was opened from
    // (which opening only bounds, and a search checks block by block as it
    // first reads them) and compares every block not yet checked with its
    // digest: true when they all match, false when damaged, nothing when
    // stop was set first. Empty for an index not opened from a file. Safe on
    // another thread: it keeps the file while it runs, and the index may
    // change or go meanwhile.
    using BodyCheck = std::function<std::optional<bool>(const std::atomic_bool &stop)>;
    BodyCheck bodyCheck() const;

    // The change log entries the index has applied.
    const LogPosition &position() const { return position_; }
    void setPosition(LogPosition p) { position_ = std::move(p); }

    Stats stats() const;
    // Searches start afresh (for measuring them).
    void forgetRecentSearches() const { recent_.clear(); }

private:
    struct Postings;
    struct ListRef;
    struct FileDoc;
    struct FileId;
    struct FileKey;
    class Builder;
    struct Text {
        const char *data;
        qsizetype size;
        const char *sync;
    };
    struct Hit {
        quint32 slot;
        quint32 at; // first position of the text on a character boundary
    };
    struct Recent {
        QByteArray needle;
        int chars;
        std::vector<Hit> hits; // ascending slots
    };

    quint32 slotCount() const { return baseSlots_ + quint32(mem_.size()); }
    bool alive(quint32 slot) const;
    // Alive, and answered from the lists alone (not irregular).
    bool listed(quint32 slot) const;
    // Puts slots found (ascending) and extra ones (irregular hits) in
    // natural order.
    void naturalOrder(Slots &out, const Slots &extra) const;
    bool irregular(quint32 slot) const;
    // A cheap test of whether a title may hold a text: each character sets
    // one of 24 marks; a title lacks the text when it lacks one of the
    // text's marks. Over data up to its first line break.
    static quint32 titleMarksOf(const char *data, qsizetype size);
    quint32 titleMarks(quint32 slot) const;
    Text text(quint32 slot) const;
    quint64 recordOf(quint32 slot) const;
    qint64 idOf(quint32 slot) const;
    qint64 typeOf(quint32 slot) const;
    // The living slot of a document id, if any.
    std::optional<quint32> slotOfId(qint64 id) const;
    void kill(quint32 slot);

    bool isBoundary(const Text &t, qsizetype at) const;
    qsizetype firstHit(const Text &t, const QByteArray &needle, qsizetype from, bool anyByte) const;
    std::vector<Hit> confirmedHits(const std::vector<quint32> &codes, const QByteArray &needle) const;
    void remember(Recent r) const;
    void changed() { recent_.clear(); }
    ListRef list(quint64 key) const;
    quint32 listFor(quint64 key);

    // The file's part: slots below baseSlots_, the lists of baseKeys_.
    std::shared_ptr<mv::indexfile::View> map_;
    const FileDoc *baseDocs_ = nullptr;
    const FileId *baseIds_ = nullptr;
    size_t baseIdCount_ = 0;
    const char *baseRows_ = nullptr;
    const char *baseContent_ = nullptr;
    const char *baseSync_ = nullptr;
    const FileKey *baseKeys_ = nullptr;
    size_t baseKeyCount_ = 0;
    const quint8 *basePostings_ = nullptr;
    quint32 baseSlots_ = 0;
    std::vector<quint64> baseDead_; // a bit per file slot: replaced or deleted since
    // A bit per file slot: dead, or irregular (whose hits are found apart).
    std::vector<quint64> baseHidden_;
    bool baseOrdered_ = true; // the file's slots are in natural order
    quint32 baseLiving_ = 0;

    // The memory's part: slots from baseSlots_ on.
    std::deque<Document> mem_; // slots only grow, never move
    QHash<qint64, quint32> memSlotOfId_; // living ones
    std::vector<Postings> lists_;
    std::vector<qint32> directLists_; // single characters and single-byte pairs
    QHash<quint64, quint32> hashedLists_;
    qint64 memoryContent_ = 0; // living contents held in memory beside a file

    std::vector<quint32> irregular_; // slots
    mutable std::vector<Recent> recent_; // the last searches of three or more characters
    quint64 maxRecord_ = 0;
    bool ordered_ = true; // living documents' slots are in natural order
    LogPosition position_;
    Mode mode_ = Mode::Markup;
};

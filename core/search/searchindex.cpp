#include "search/searchindex.h"

#include "search/textmatch.h"
#include "db/fbsql.h"
#include "text/gbkcodec.h"
#include "search/indexfile.h"
#include "files/privatefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <thread>
#include <unordered_set>
#include <utility>
#include <cstring>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const QString SelectDocuments =
    QStringLiteral("select id, title, \"DATE\", typeid, content, rdb$db_key from documents");

// A character as a number: its bytes, plus one so that no character is 0
// (a pair's key keeps its first character in the upper half).
inline quint32 charCode(const char *data, qsizetype size, qsizetype pos, int &len)
{
    len = mv::GbkCodec::charLength(data, size, pos);
    const auto *u = reinterpret_cast<const uchar *>(data + pos);
    switch (len) {
    case 1:
        return quint32(u[0]) + 1;
    case 2:
        return ((quint32(u[0]) << 8) | u[1]) + 1;
    default:
        return ((quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3]) + 1;
    }
}

inline quint64 pairKey(quint32 first, quint32 second)
{
    return (quint64(first) << 32) | second;
}

// TYPEID is a 32-bit integer: this is none of them.
constexpr qint64 NoType = std::numeric_limits<qint64>::min();
constexpr int SyncShift = 6; // 64-byte blocks
constexpr size_t RecentSearches = 16;
// The recent searches' hits held at most, all together (a common text
// names most documents).
constexpr size_t RecentHits = size_t(1) << 21;
// Candidates to confirm from which a second thread helps.
constexpr size_t ParallelFrom = 4096;

// Single characters of one or two bytes, and pairs of single-byte
// characters (the markup), sit in a table; the rest in a hash.
constexpr qint32 DirectSingles = 0x10000;
constexpr qint32 DirectSize = DirectSingles + 256 * 256;

inline int directSlot(quint64 key)
{
    if (key < quint64(DirectSingles))
        return int(key);
    const quint64 first = key >> 32;
    const quint64 second = key & 0xFFFFFFFFu;
    if (first >= 1 && first <= 256 && second >= 1 && second <= 256)
        return DirectSingles + int((first - 1) * 256 + (second - 1));
    return -1;
}

inline quint64 directKey(int slot)
{
    return slot < DirectSingles
        ? quint64(slot)
        : pairKey(quint32((slot - DirectSingles) / 256 + 1), quint32((slot - DirectSingles) % 256 + 1));
}

inline qsizetype syncSize(qsizetype contentSize)
{
    return (contentSize + (1 << SyncShift) - 1) >> SyncShift;
}

// Walks the characters of content: tells single each character's code and
// pair each pair of neighbours' key, and writes sync (syncSize bytes).
// Returns whether the content is irregular (see SearchIndex::Document).
template<typename Single, typename Pair>
bool scanText(const char *data, qsizetype size, char *sync, Single &&single, Pair &&pair)
{
    const qsizetype blocks = syncSize(size);
    qsizetype block = 0;
    quint32 previous = 0;
    bool irregular = false;
    for (qsizetype pos = 0; pos < size;) {
        while ((block << SyncShift) <= pos && block < blocks) {
            sync[block] = char(pos - (block << SyncShift));
            ++block;
        }
        int len;
        const quint32 code = charCode(data, size, pos, len);
        if (len == 4) {
            const auto b2 = uchar(data[pos + 2]);
            const auto b3 = uchar(data[pos + 3]);
            if (b2 < 0x81 || b2 == 0xFF || b3 < 0x30 || b3 > 0x39)
                irregular = true;
        }
        pos += len;
        single(code);
        if (previous)
            pair(pairKey(previous, code));
        previous = code;
    }
    // A character that runs to the end covers the last block's start.
    for (; block < blocks; ++block)
        sync[block] = char(size - (block << SyncShift));
    return irregular;
}

// The record number inside RDB$DB_KEY: the table scans in its order.
quint64 recordNumber(const QByteArray &dbKey)
{
    if (dbKey.size() < 8)
        return 0;
    const auto *u = reinterpret_cast<const uchar *>(dbKey.constData());
    const quint32 low = quint32(u[4]) | (quint32(u[5]) << 8) | (quint32(u[6]) << 16) | (quint32(u[7]) << 24);
    return (quint64(u[2]) << 32) | low;
}

// Where needle (two bytes or more) first occurs in text, or null. With SSE2
// sixteen places are tried at once on the needle's first and last byte.
const char *findBytes(const char *text, qsizetype size, const char *needle, qsizetype m)
{
    if (m > size)
        return nullptr;
#if defined(__SSE2__)
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[m - 1]);
        qsizetype i = 0;
        for (; i + m - 1 + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + m - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (std::memcmp(text + i + bit + 1, needle + 1, size_t(m - 2)) == 0)
                    return text + i + bit;
                mask &= mask - 1;
            }
        }
        return static_cast<const char *>(memmem(text + i, size_t(size - i), needle, size_t(m)));
    }
#endif
    return static_cast<const char *>(memmem(text, size_t(size), needle, size_t(m)));
}

SearchIndex::Document readDocument(const mv::db::Query &q)
{
    SearchIndex::Document d;
    d.row = {q.field(0), q.field(1), q.field(2), q.field(3)};
    d.idNumber = d.row.id.toLongLong();
    bool typed = false;
    d.typeNumber = d.row.typeId.toLongLong(&typed);
    if (!typed)
        d.typeNumber = NoType;
    d.hasContent = !q.isNull(4);
    d.content = q.fieldBytes(4);
    d.recordNumber = recordNumber(q.fieldBytes(5));
    return d;
}

// A row as the file holds it: each field as its length (two bytes) and
// its UTF-8 bytes.
void appendRowField(QByteArray &out, const QString &v)
{
    const QByteArray u = v.toUtf8();
    const auto n = quint16(std::min<qsizetype>(u.size(), 0xFFFF));
    out.append(char(n & 0xFF)).append(char(n >> 8)).append(u.constData(), n);
}

QByteArray encodeRow(const DocumentRow &row)
{
    QByteArray out;
    appendRowField(out, row.id);
    appendRowField(out, row.title);
    appendRowField(out, row.date);
    appendRowField(out, row.typeId);
    return out;
}

bool readRowField(const char *&p, const char *end, QString &v)
{
    if (end - p < 2)
        return false;
    const quint16 n = quint16(uchar(p[0]) | (uchar(p[1]) << 8));
    p += 2;
    if (end - p < n)
        return false;
    v = QString::fromUtf8(p, n);
    p += n;
    return true;
}

bool decodeRow(const char *p, qsizetype size, DocumentRow &row)
{
    const char *end = p + size;
    return readRowField(p, end, row.id) && readRowField(p, end, row.title) && readRowField(p, end, row.date)
        && readRowField(p, end, row.typeId);
}

// Keys to list numbers while an index is made: open addressing, no key is
// 0, each key beside its number (one cache line read a lookup).
class KeyTable
{
public:
    KeyTable() { grow(16); }

    // The number of key; make() gives it one when it has none.
    template<typename Make>
    quint32 find(quint64 key, Make &&make)
    {
        size_t i = slotOf(key);
        for (;; i = (i + 1) & mask_) {
            if (entries_[i].key == key)
                return entries_[i].value;
            if (entries_[i].key == 0)
                break;
        }
        const quint32 value = make();
        entries_[i] = {key, value};
        if (++used_ * 2 > entries_.size())
            grow(bits_ + 1);
        return value;
    }

private:
    struct Entry {
        quint64 key;
        quint32 value;
    };
    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
    void grow(int bits)
    {
        std::vector<Entry> entries(size_t(1) << bits, Entry{0, 0});
        bits_ = bits;
        mask_ = entries.size() - 1;
        for (const Entry &e : entries_) {
            if (!e.key)
                continue;
            size_t i = slotOf(e.key);
            while (entries[i].key)
                i = (i + 1) & mask_;
            entries[i] = e;
        }
        entries_.swap(entries);
    }

    std::vector<Entry> entries_;
    int bits_ = 0;
    size_t mask_ = 0;
    size_t used_ = 0;
};

} // namespace

// Document hits in ascending order, each as its distance from the slot
// after the previous one, seven bits a byte.
struct SearchIndex::Postings {
    std::vector<quint8> bytes;
    quint32 next = 0; // the slot after the last one added
    quint32 count = 0;

    void add(quint32 slot)
    {
        if (count && next == slot + 1)
            return; // this document already
        quint32 gap = slot - next;
        while (gap >= 0x80) {
            bytes.push_back(quint8(gap | 0x80));
            gap >>= 7;
        }
        bytes.push_back(quint8(gap));
        next = slot + 1;
        ++count;
    }

    static quint32 readGap(const quint8 *&p)
    {
        quint32 gap = 0;
        int shift = 0;
        quint8 b;
        do {
            b = *p++;
            gap |= quint32(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        return gap;
    }

    void decode(std::vector<quint32> &out) const
    {
        out.clear();
        out.reserve(count);
        quint32 slot = 0;
        const quint8 *p = bytes.data();
        const quint8 *end = p + bytes.size();
        while (p < end) {
            slot += readGap(p);
            out.push_back(slot);
            ++slot;
        }
    }

    // Keeps the hits of in that this list holds.
    void intersect(std::vector<quint32> &in) const
    {
        size_t kept = 0;
        size_t i = 0;
        quint32 slot = 0;
        const quint8 *p = bytes.data();
        const quint8 *end = p + bytes.size();
        while (p < end && i < in.size()) {
            slot += readGap(p);
            while (i < in.size() && in[i] < slot)
                ++i;
            if (i < in.size() && in[i] == slot)
                in[kept++] = in[i++];
            ++slot;
        }
        in.resize(kept);
    }
};

// The file: a header, then sections each starting on 8 bytes: the
// contents, the postings, then the tables. The tables (the rows, the
// synchronisation points, the lists' keys, the log's gaps, the ids and the
// documents) are checked against a digest when the file is opened. The
// contents and the postings, most of the file, have a digest of their own,
// checked in the background once the index is in use (bodyCheck), so that
// opening reads only what it must; until then they are read only within
// their sections' bounds, so damage there can give wrong rows for a moment
// but never a crash, and the file is only ever replaced whole. Every read
// of the tables is bounded as well: the digests find damage, not a file
// made to pass them.
struct SearchIndex::FileDoc {
    qint64 id;
    qint64 type;
    quint64 record;
    quint64 contentOffset; // in Content
    quint64 syncOffset;    // in Sync
    quint32 contentSize;
    quint32 flags;
    quint32 rowOffset; // in Rows
    quint32 rowSize;
};

// The living documents by id, ascending.
struct SearchIndex::FileId {
    qint64 id;
    quint32 slot;
    quint32 reserved;
};

// A list as the file holds it: its key, where its bytes are in the
// postings, how many documents it names.
struct SearchIndex::FileKey {
    quint64 key;
    quint64 offset;
    quint32 size;
    quint32 count;
};

namespace {

using namespace mv::indexfile;

// A document's flags in the file.
constexpr quint32 HasContent = 1, Irregular = 2, Dead = 4;

struct FileGap {
    qint64 seq;
    qint64 expiresMs;
};

qint64 padded(qint64 n)
{
    return (n + 7) & ~qint64(7);
}

} // namespace

// One key's hits: the file's part (slots below its limit), then the
// memory's (slots after them), so the whole stays ascending.
struct SearchIndex::ListRef {
    const quint8 *base = nullptr;
    const quint8 *baseEnd = nullptr;
    quint32 baseCount = 0;
    quint32 baseLimit = 0; // a damaged file names no slot past its own
    const Postings *delta = nullptr;

    explicit operator bool() const { return base || delta; }
    bool operator==(const ListRef &o) const { return base == o.base && delta == o.delta; }
    quint32 count() const { return baseCount + (delta ? delta->count : 0); }

    // Reads one gap, never past end (a damaged file may end in the middle
    // of one); false at the end.
    static bool readGap(const quint8 *&p, const quint8 *end, quint32 &gap)
    {
        gap = 0;
        int shift = 0;
        while (p < end) {
            const quint8 b = *p++;
            gap |= quint32(b & 0x7F) << (shift & 31);
            shift += 7;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    void decode(std::vector<quint32> &out) const
    {
        out.clear();
        out.reserve(count());
        quint32 slot = 0;
        quint32 gap;
        for (const quint8 *p = base; p && readGap(p, baseEnd, gap);) {
            slot += gap;
            if (slot >= baseLimit || slot < gap)
                break;
            out.push_back(slot);
            ++slot;
        }
        if (delta) {
            std::vector<quint32> more;
            delta->decode(more);
            out.insert(out.end(), more.begin(), more.end());
        }
    }

    // Keeps the hits of in that this list holds.
    void intersect(std::vector<quint32> &in) const
    {
        size_t kept = 0;
        size_t i = 0;
        quint32 slot = 0;
        quint32 gap;
        for (const quint8 *p = base; p && i < in.size() && readGap(p, baseEnd, gap);) {
            slot += gap;
            if (slot >= baseLimit || slot < gap)
                break;
            while (i < in.size() && in[i] < slot)
                ++i;
            if (i < in.size() && in[i] == slot)
                in[kept++] = in[i++];
            ++slot;
        }
        if (delta) {
            // The memory's slots all come after the file's.
            while (i < in.size() && in[i] < baseLimit)
                ++i;
            std::vector<quint32> rest(in.begin() + qsizetype(i), in.end());
            delta->intersect(rest);
            for (const quint32 s : rest)
                in[kept++] = s;
        }
        in.resize(kept);
    }
};

class SearchIndex::Snapshot
{
public:
    struct Entry {
        qint64 id;
        qint64 type;
        quint64 record;
        bool hasContent;
        bool inFile; // content and row point into file
        QByteArray content;
        QByteArray row; // as the file holds it
    };
    std::vector<Entry> entries; // natural order
    LogPosition position;
    std::shared_ptr<const View> file;
};

// Makes an index from documents given in natural order: into a file, the
// contents written as they come, or into memory. The documents' characters
// are noted in batches as (list, slot) and sorted by list, so that each
// list grows by runs rather than one posting at a time all over memory.
class SearchIndex::Builder
{
public:
    // Into a file at path, or into memory when path is empty.
    explicit Builder(const QString &path) : direct_(size_t(DirectSize), -1)
    {
        if (path.isEmpty())
            return;
        file_ = std::make_unique<QSaveFile>(path);
        // It holds every document's text: for the owner alone, as the
        // database is, from the moment it exists (see privatefiles.h).
        bool opened = false;
        {
            const mv::OwnerOnlyCreation ownerOnly;
            opened = file_->open(QIODevice::WriteOnly);
        }
        if (!opened || !mv::makeOwnerOnly(int(file_->handle()))) {
            error_ = file_->errorString();
            file_.reset();
            failed_ = true;
            return;
        }
        // The header is written last, once the sections are known.
        const FileHeader blank{};
        put(reinterpret_cast<const char *>(&blank), sizeof blank);
        pad();
        contentStart_ = written_;
        inBody_ = true;
    }

    bool failed() const { return failed_; }
    QString error() const { return error_; }

    // The next document. Its row goes as the file holds it when rowBytes is
    // given, from d.row otherwise; with inFile its content is another
    // file's, copied when the index is made in memory.
    void add(Document d, const QByteArray &rowBytes = {}, bool inFile = false)
    {
        const auto slot = quint32(slots_++);
        if (d.recordNumber < maxRecord_)
            ordered_ = false;
        maxRecord_ = std::max(maxRecord_, d.recordNumber);
        const qsizetype size = d.content.size();
        syncBuffer_.resize(syncSize(size));
        const bool irregular = index(slot, d.content, syncBuffer_.data());
        if (irregular)
            irregular_.push_back(slot);
        if (file_) {
            FileDoc f{};
            f.id = d.idNumber;
            f.type = d.typeNumber;
            f.record = d.recordNumber;
            f.contentOffset = written_ - contentStart_;
            f.contentSize = quint32(size);
            f.syncOffset = quint64(sync_.size());
            f.flags = (d.hasContent ? HasContent : 0) | (irregular ? Irregular : 0);
            f.rowOffset = quint32(rows_.size());
            rows_.append(rowBytes.isEmpty() ? encodeRow(d.row) : rowBytes);
            f.rowSize = quint32(rows_.size()) - f.rowOffset;
            sync_.append(syncBuffer_);
            put(d.content.constData(), size);
            docs_.push_back(f);
        } else {
            if (d.row.id.isEmpty() && !rowBytes.isEmpty())
                decodeRow(rowBytes.constData(), rowBytes.size(), d.row);
            if (inFile)
                d.content = QByteArray(d.content.constData(), size);
            d.sync = syncBuffer_;
            d.irregular = irregular;
            d.alive = true;
            mem_.push_back(std::move(d));
        }
    }

    // The index made: opened from its file, or held in memory. Null, with
    // the reason in error, when the file could not be written.
    std::unique_ptr<SearchIndex> finish(quint64 tag, const LogPosition &position, QString *error)
    {
        flush();
        std::unique_ptr<SearchIndex> index = file_ ? writeRest(tag, position) : inMemory();
        if (!index && error)
            *error = error_;
        if (index)
            index->position_ = position;
        return index;
    }

private:
    static constexpr size_t BatchSize = size_t(1) << 22;

    // Notes the document's characters and pairs; returns whether it is
    // irregular.
    bool index(quint32 slot, const QByteArray &content, char *sync)
    {
        const quint32 mark = slot + 1;
        const auto note = [&](quint32 list) {
            Seen &seen = seen_[list];
            if (seen.last != mark) {
                seen.last = mark;
                ++seen.count;
                batch_.push_back(list);
            }
        };
        quint64 lastPair = 0;
        quint32 lastPairList = 0;
        const bool irregular = scanText(
            content.constData(), content.size(), sync, [&](quint32 code) { note(listOf(code)); },
            [&](quint64 key) {
                // Text repeats its pairs ("  ", "的的"); skip the lookup then.
                if (key != lastPair) {
                    lastPairList = listOf(key);
                    lastPair = key;
                }
                note(lastPairList);
            });
        batchDocs_.push_back({slot, batch_.size()});
        if (batch_.size() >= BatchSize)
            flush();
        return irregular;
    }

    quint32 listOf(quint64 key)
    {
        const int direct = directSlot(key);
        if (direct >= 0) {
            qint32 &at = direct_[size_t(direct)];
            if (at < 0)
                at = qint32(newList(key));
            return quint32(at);
        }
        return hashed_.find(key, [&] { return newList(key); });
    }

    quint32 newList(quint64 key)
    {
        keys_.push_back(key);
        seen_.push_back({0, 0});
        lists_.emplace_back();
        return quint32(lists_.size() - 1);
    }

    // Sorts the batch's slots by list (counting them as they came, each
    // list's slots stay ascending) and adds each list's run to it.
    void flush()
    {
        if (batch_.empty())
            return;
        size_t at = 0;
        for (Seen &s : seen_)
            at += std::exchange(s.count, quint32(at));
        sorted_.resize(batch_.size());
        size_t from = 0;
        for (const auto &[slot, end] : batchDocs_) {
            for (; from < end; ++from)
                sorted_[seen_[batch_[from]].count++] = slot;
        }
        // Each list's count now ends where its run does.
        size_t begin = 0;
        for (size_t list = 0; list < seen_.size(); ++list) {
            const size_t end = seen_[list].count;
            Postings &p = lists_[list];
            for (size_t i = begin; i < end; ++i)
                p.add(sorted_[i]);
            begin = end;
            seen_[list].count = 0;
        }
        batch_.clear();
        batchDocs_.clear();
    }

    void put(const char *data, qint64 size)
    {
        if (!failed_ && size > 0 && file_->write(data, size) != size) {
            failed_ = true;
            error_ = file_->errorString();
        }
        if (inBody_ && size > 0)
            blocks_.add(data, size);
        written_ += quint64(size);
    }

    void pad()
    {
        static const char zeros[8] = {};
        put(zeros, padded(qint64(written_)) - qint64(written_));
    }

    std::unique_ptr<SearchIndex> writeRest(quint64 tag, const LogPosition &position)
    {
        // Of an id given twice, the later document holds it.
        std::vector<FileId> ids;
        ids.reserve(docs_.size());
        for (quint32 s = 0; s < docs_.size(); ++s)
            ids.push_back({docs_[s].id, s, 0});
        std::stable_sort(ids.begin(), ids.end(), [](const FileId &a, const FileId &b) { return a.id < b.id; });
        size_t kept = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i + 1 < ids.size() && ids[i + 1].id == ids[i].id)
                docs_[ids[i].slot].flags |= Dead;
            else
                ids[kept++] = ids[i];
        }
        ids.resize(kept);

        Section sections[SectionCount]{};
        sections[Content] = {contentStart_, written_ - contentStart_};
        pad();

        // The lists by key: the file looks them up by halving.
        std::vector<std::pair<quint64, quint32>> order;
        order.reserve(lists_.size());
        for (quint32 i = 0; i < lists_.size(); ++i)
            order.emplace_back(keys_[i], i);
        std::sort(order.begin(), order.end());
        std::vector<FileKey> keys;
        keys.reserve(order.size());
        const quint64 postingsStart = written_;
        for (const auto &[key, at] : order) {
            Postings &p = lists_[at];
            keys.push_back({key, written_ - postingsStart, quint32(p.bytes.size()), p.count});
            put(reinterpret_cast<const char *>(p.bytes.data()), qint64(p.bytes.size()));
            p = Postings(); // written: its memory goes back now
        }
        sections[PostingsBytes] = {postingsStart, written_ - postingsStart};
        pad();
        inBody_ = false;

        std::vector<FileGap> gaps;
        for (const LogPosition::Gap &g : position.gaps)
            gaps.push_back({g.seq, g.expiresMs});
        const std::vector<quint64> blocks = blocks_.finish();
        const std::pair<const char *, qint64> checked[CheckedSections] = {
            {reinterpret_cast<const char *>(docs_.data()), qint64(docs_.size() * sizeof(FileDoc))},
            {reinterpret_cast<const char *>(ids.data()), qint64(ids.size() * sizeof(FileId))},
            {rows_.constData(), rows_.size()},
            {sync_.constData(), sync_.size()},
            {reinterpret_cast<const char *>(keys.data()), qint64(keys.size() * sizeof(FileKey))},
            {reinterpret_cast<const char *>(gaps.data()), qint64(gaps.size() * sizeof(FileGap))},
            {reinterpret_cast<const char *>(blocks.data()), qint64(blocks.size() * sizeof(quint64))},
        };
        // In the file the documents' table comes last.
        for (const int s : {Blocks, Rows, Sync, Keys, Gaps, Ids, Docs}) {
            sections[s] = {written_, quint64(checked[s].second)};
            put(checked[s].first, checked[s].second);
            pad();
        }
        // Room at the end: a damaged last gap reads into zeros.
        static const char tail[8] = {};
        put(tail, 8);

        FileHeader h{};
        std::memcpy(h.magic, FileMagic, sizeof FileMagic);
        h.format = FileFormat;
        h.headerSize = sizeof(FileHeader);
        h.tag = tag;
        h.seq = position.seq;
        h.fileSize = written_;
        h.docCount = docs_.size();
        h.idCount = ids.size();
        h.keyCount = keys.size();
        h.gapCount = gaps.size();
        std::copy(std::begin(sections), std::end(sections), h.sections);
        Digest digest;
        digest.add(reinterpret_cast<const char *>(&h), sizeof h);
        for (const auto &[data, size] : checked)
            digest.add(data, size);
        h.digest = digest.h;
        h.seal = sealOf(h);
        if (!failed_ && !file_->seek(0)) {
            failed_ = true;
            error_ = file_->errorString();
        }
        put(reinterpret_cast<const char *>(&h), sizeof h);
        if (failed_) {
            file_->cancelWriting();
            if (error_.isEmpty())
                error_ = QStringLiteral("could not write %1").arg(file_->fileName());
            return nullptr;
        }
        const QString path = file_->fileName();
        if (!file_->commit()) {
            error_ = file_->errorString();
            return nullptr;
        }
        file_.reset();
        QString why;
        std::unique_ptr<SearchIndex> index = open(path, tag, &why);
        if (!index)
            error_ = QStringLiteral("written, then not opened: ") + why;
        return index;
    }

    std::unique_ptr<SearchIndex> inMemory()
    {
        auto index = std::make_unique<SearchIndex>();
        index->lists_ = std::move(lists_);
        for (quint32 i = 0; i < keys_.size(); ++i) {
            const int direct = directSlot(keys_[i]);
            if (direct >= 0)
                index->directLists_[size_t(direct)] = qint32(i);
            else
                index->hashedLists_.insert(keys_[i], i);
        }
        index->mem_ = std::move(mem_);
        for (quint32 s = 0; s < index->mem_.size(); ++s) {
            Document &d = index->mem_[s];
            if (const auto before = index->memSlotOfId_.constFind(d.idNumber); before != index->memSlotOfId_.constEnd()) {
                Document &old = index->mem_[before.value()];
                old.alive = false;
                old.content = QByteArray();
                old.sync = QByteArray();
            }
            index->memSlotOfId_.insert(d.idNumber, s);
        }
        index->irregular_ = std::move(irregular_);
        index->ordered_ = ordered_;
        index->maxRecord_ = maxRecord_;
        return index;
    }

    std::unique_ptr<QSaveFile> file_;
    QString error_;
    bool failed_ = false;
    quint64 written_ = 0;
    quint64 contentStart_ = 0;
    bool inBody_ = false; // what is put goes into body_
    BlockDigester blocks_;
    std::vector<FileDoc> docs_;
    QByteArray rows_, sync_, syncBuffer_;
    std::deque<Document> mem_;
    std::vector<quint32> irregular_;
    quint64 maxRecord_ = 0;
    bool ordered_ = true;
    size_t slots_ = 0;

    std::vector<qint32> direct_;
    KeyTable hashed_;
    std::vector<quint64> keys_;  // by list
    struct Seen {
        quint32 last;  // the slot after the last document that named the list
        quint32 count; // its documents in the batch
    };
    std::vector<Seen> seen_; // by list
    std::vector<Postings> lists_;
    std::vector<quint32> batch_; // the lists each document names, document after document
    std::vector<std::pair<quint32, size_t>> batchDocs_; // slot, where its lists end in batch_
    std::vector<quint32> sorted_; // the batch's slots by list
};

SearchIndex::SearchIndex() : directLists_(size_t(DirectSize), -1)
{
}

SearchIndex::~SearchIndex()
{
    // Its many posting lists go back to the allocator, which keeps the
    // pages (in the arena of whichever thread made them) unless told to
    // give them back: a long run that makes the index again and again
    // would hold on to each one's pages.
    mem_.clear();
    lists_.clear();
    lists_.shrink_to_fit();
    hashedLists_.clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {

// Reads the table in natural order into builder.
template<typename Builder>
bool scanTable(mv::db::Connection &c, Builder &builder, const std::atomic_bool *cancel,
               const std::function<void()> &opened)
{
    mv::db::Query q(c);
    q.setSql(SelectDocuments);
    q.open();
    if (opened)
        opened();
    while (!q.eof()) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        builder.add(readDocument(q));
        q.next();
    }
    return true;
}

} // namespace

std::unique_ptr<SearchIndex> SearchIndex::load(mv::db::Connection &c, const std::atomic_bool *cancel,
                                               const std::function<void()> &opened)
{
    Builder b{QString()};
    if (!scanTable(c, b, cancel, opened))
        return nullptr;
    return b.finish(0, LogPosition(), nullptr);
}

std::unique_ptr<SearchIndex> SearchIndex::build(mv::db::Connection &c, const QString &path, quint64 tag,
                                                const LogPosition &position, const std::atomic_bool *cancel,
                                                const std::function<void()> &opened, QString *error)
{
    Builder b(path);
    if (b.failed()) {
        if (error)
            *error = b.error();
        return nullptr;
    }
    if (!scanTable(c, b, cancel, opened))
        return nullptr;
    return b.finish(tag, position, error);
}

bool SearchIndex::wantsCompaction() const
{
    // A quarter more than the living, and a few for a small index: the
    // work of making it again is spread over as many changes as it has
    // documents, give or take.
    const size_t living = size_t(baseLiving_) + size_t(memSlotOfId_.size());
    if (slotCount() - living > 64 + living / 4)
        return true;
    // Beside a file, what new documents hold in memory is kept to a small
    // part of what the file holds.
    return map_ && memoryContent_ > (16 << 20) + map_->size() / 32;
}

std::shared_ptr<const SearchIndex::Snapshot> SearchIndex::snapshot() const
{
    auto s = std::make_shared<Snapshot>();
    s->entries.reserve(size_t(baseLiving_) + size_t(memSlotOfId_.size()));
    for (quint32 slot = 0; slot < baseSlots_; ++slot) {
        if (!alive(slot))
            continue;
        const FileDoc &f = baseDocs_[slot];
        s->entries.push_back({f.id, f.type, f.record, bool(f.flags & HasContent), true,
                              QByteArray::fromRawData(baseContent_ + f.contentOffset, f.contentSize),
                              QByteArray::fromRawData(baseRows_ + f.rowOffset, f.rowSize)});
    }
    for (const Document &d : mem_)
        if (d.alive)
            s->entries.push_back(
                {d.idNumber, d.typeNumber, d.recordNumber, d.hasContent, false, d.content, encodeRow(d.row)});
    std::stable_sort(s->entries.begin(), s->entries.end(),
                     [](const Snapshot::Entry &a, const Snapshot::Entry &b) { return a.record < b.record; });
    s->position = position_;
    s->file = map_;
    return s;
}

std::unique_ptr<SearchIndex> SearchIndex::compacted(const Snapshot &s, const QString &path, quint64 tag,
                                                    const std::atomic_bool *cancel, QString *error)
{
    const auto make = [&](const QString &into, QString *why) -> std::unique_ptr<SearchIndex> {
        Builder b(into);
        if (b.failed()) {
            if (why)
                *why = b.error();
            return nullptr;
        }
        for (const Snapshot::Entry &e : s.entries) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return nullptr;
            // Damage is not copied into a file that would pass every check.
            if (e.inFile && !s.file->checked(e.content.constData(), quint64(e.content.size()))) {
                if (why)
                    *why = QStringLiteral("damaged");
                return nullptr;
            }
            Document d;
            d.idNumber = e.id;
            d.typeNumber = e.type;
            d.recordNumber = e.record;
            d.hasContent = e.hasContent;
            d.content = e.content;
            b.add(std::move(d), e.row, e.inFile);
        }
        return b.finish(tag, s.position, why);
    };
    if (!path.isEmpty()) {
        if (std::unique_ptr<SearchIndex> written = make(path, error))
            return written;
        if (cancel && cancel->load(std::memory_order_relaxed))
            return nullptr;
    }
    // Not written: held in memory, and the file stays as it was.
    return make(QString(), nullptr);
}

bool SearchIndex::alive(quint32 slot) const
{
    if (slot < baseSlots_)
        return !(baseDead_[slot >> 6] >> (slot & 63) & 1);
    return mem_[slot - baseSlots_].alive;
}

bool SearchIndex::listed(quint32 slot) const
{
    if (slot < baseSlots_)
        return !(baseHidden_[slot >> 6] >> (slot & 63) & 1);
    const Document &d = mem_[slot - baseSlots_];
    return d.alive && !d.irregular;
}

bool SearchIndex::irregular(quint32 slot) const
{
    return slot < baseSlots_ ? (baseDocs_[slot].flags & Irregular) : mem_[slot - baseSlots_].irregular;
}

SearchIndex::Text SearchIndex::text(quint32 slot) const
{
    if (slot < baseSlots_) {
        const FileDoc &f = baseDocs_[slot];
        const char *content = baseContent_ + f.contentOffset;
        // Not a byte from a block that does not match its digest: the
        // search that reads it then gives no answer (see search()).
        if (!map_->checked(content, f.contentSize))
            return {content, 0, baseSync_ + f.syncOffset};
        return {content, qsizetype(f.contentSize), baseSync_ + f.syncOffset};
    }
    const Document &d = mem_[slot - baseSlots_];
    return {d.content.constData(), d.content.size(), d.sync.constData()};
}

quint64 SearchIndex::recordOf(quint32 slot) const
{
    return slot < baseSlots_ ? baseDocs_[slot].record : mem_[slot - baseSlots_].recordNumber;
}

qint64 SearchIndex::idOf(quint32 slot) const
{
    return slot < baseSlots_ ? baseDocs_[slot].id : mem_[slot - baseSlots_].idNumber;
}

qint64 SearchIndex::typeOf(quint32 slot) const
{
    return slot < baseSlots_ ? baseDocs_[slot].type : mem_[slot - baseSlots_].typeNumber;
}

DocumentRow SearchIndex::row(quint32 slot) const
{
    if (slot >= baseSlots_)
        return mem_[slot - baseSlots_].row;
    DocumentRow r;
    const FileDoc &f = baseDocs_[slot];
    if (!decodeRow(baseRows_ + f.rowOffset, f.rowSize, r))
        r = DocumentRow{QString::number(f.id), {}, {}, {}};
    return r;
}

std::optional<quint32> SearchIndex::slotOfId(qint64 id) const
{
    if (const auto it = memSlotOfId_.constFind(id); it != memSlotOfId_.constEnd())
        return it.value();
    const FileId *end = baseIds_ + baseIdCount_;
    const FileId *at = std::lower_bound(baseIds_, end, id, [](const FileId &e, qint64 v) { return e.id < v; });
    if (at != end && at->id == id && alive(at->slot))
        return at->slot;
    return std::nullopt;
}

void SearchIndex::kill(quint32 slot)
{
    changed();
    if (slot < baseSlots_) {
        quint64 &word = baseDead_[slot >> 6];
        const quint64 bit = quint64(1) << (slot & 63);
        if (!(word & bit)) {
            word |= bit;
            baseHidden_[slot >> 6] |= bit;
            --baseLiving_;
        }
        return;
    }
    Document &d = mem_[slot - baseSlots_];
    if (!d.alive)
        return;
    if (map_)
        memoryContent_ -= d.content.size();
    d.alive = false;
    d.content = QByteArray();
    d.sync = QByteArray();
    memSlotOfId_.remove(d.idNumber);
}

void SearchIndex::refresh(mv::db::Connection &c, const QString &id)
{
    bool numeric = false;
    const qint64 n = id.toLongLong(&numeric);
    if (!numeric)
        return;
    mv::db::Query q(c);
    q.setSql(SelectDocuments + QStringLiteral(" where id=") + QString::number(n));
    q.open();
    if (q.eof()) {
        remove(QString::number(n));
        return;
    }
    put(readDocument(q));
}

void SearchIndex::removeCategories(const QStringList &typeIds)
{
    std::unordered_set<qint64> types;
    for (const QString &t : typeIds) {
        bool numeric = false;
        const qint64 n = t.toLongLong(&numeric);
        if (numeric)
            types.insert(n);
    }
    for (quint32 slot = 0; slot < slotCount(); ++slot)
        if (alive(slot) && types.count(typeOf(slot)))
            kill(slot);
}

void SearchIndex::put(Document doc)
{
    if (const auto old = slotOfId(doc.idNumber))
        kill(*old);
    changed();
    const quint32 slot = slotCount();
    // Living documents must come in natural order by slot for the results
    // to need no sorting. A replaced document keeps its record number, and
    // a record number is reused only once its document is gone, so one
    // below the largest seen is the only case that breaks the order.
    if (doc.recordNumber < maxRecord_)
        ordered_ = false;
    maxRecord_ = std::max(maxRecord_, doc.recordNumber);
    doc.alive = true;
    doc.sync = QByteArray(syncSize(doc.content.size()), '\0');
    quint64 lastPair = 0;
    quint32 lastPairList = 0;
    doc.irregular = scanText(
        doc.content.constData(), doc.content.size(), doc.sync.data(),
        [&](quint32 code) { lists_[listFor(code)].add(slot); },
        [&](quint64 key) {
            if (key != lastPair) {
                lastPairList = listFor(key);
                lastPair = key;
            }
            lists_[lastPairList].add(slot);
        });
    if (map_)
        memoryContent_ += doc.content.size();
    if (doc.irregular)
        irregular_.push_back(slot);
    memSlotOfId_.insert(doc.idNumber, slot);
    mem_.push_back(std::move(doc));
}

void SearchIndex::remove(const QString &id)
{
    bool numeric = false;
    const qint64 n = id.toLongLong(&numeric);
    if (!numeric)
        return;
    if (const auto slot = slotOfId(n))
        kill(*slot);
}

SearchIndex::ListRef SearchIndex::list(quint64 key) const
{
    ListRef r;
    if (baseKeyCount_) {
        const FileKey *end = baseKeys_ + baseKeyCount_;
        const FileKey *k = std::lower_bound(baseKeys_, end, key, [](const FileKey &e, quint64 v) { return e.key < v; });
        if (k != end && k->key == key && map_->checked(reinterpret_cast<const char *>(basePostings_ + k->offset), k->size)) {
            r.base = basePostings_ + k->offset;
            r.baseEnd = r.base + k->size;
            r.baseCount = k->count;
            r.baseLimit = baseSlots_;
        }
    }
    const int direct = directSlot(key);
    qint32 at = -1;
    if (direct >= 0) {
        at = directLists_[size_t(direct)];
    } else {
        const auto it = hashedLists_.constFind(key);
        if (it != hashedLists_.constEnd())
            at = qint32(it.value());
    }
    if (at >= 0)
        r.delta = &lists_[size_t(at)];
    return r;
}

quint32 SearchIndex::listFor(quint64 key)
{
    const int direct = directSlot(key);
    if (direct >= 0) {
        qint32 &at = directLists_[size_t(direct)];
        if (at < 0) {
            at = qint32(lists_.size());
            lists_.emplace_back();
        }
        return quint32(at);
    }
    auto it = hashedLists_.find(key);
    if (it == hashedLists_.end()) {
        it = hashedLists_.insert(key, quint32(lists_.size()));
        lists_.emplace_back();
    }
    return it.value();
}

bool SearchIndex::isBoundary(const Text &t, qsizetype at) const
{
    const qsizetype block = at >> SyncShift;
    qsizetype pos = (block << SyncShift) + uchar(t.sync[block]);
    while (pos < at)
        pos += mv::GbkCodec::charLength(t.data, t.size, pos);
    return pos == at;
}

qsizetype SearchIndex::firstHit(const Text &t, const QByteArray &needle, qsizetype from, bool anyByte) const
{
    const qsizetype m = needle.size();
    while (from + m <= t.size) {
        const char *hit = findBytes(t.data + from, t.size - from, needle.constData(), m);
        if (!hit)
            return -1;
        const qsizetype at = hit - t.data;
        if (anyByte || isBoundary(t, at))
            return at;
        from = at + 1;
    }
    return -1;
}

void SearchIndex::remember(Recent r) const
{
    size_t held = r.hits.size();
    for (const Recent &k : recent_)
        held += k.hits.size();
    while (!recent_.empty() && (recent_.size() >= RecentSearches || held > RecentHits)) {
        held -= recent_.front().hits.size();
        recent_.erase(recent_.begin());
    }
    recent_.push_back(std::move(r));
}

std::vector<SearchIndex::Hit> SearchIndex::confirmedHits(const std::vector<quint32> &codes,
                                                         const QByteArray &needle) const
{
    // In a regular document only the first byte of a character can be one
    // of these, so any byte hit is on a boundary.
    const bool anyByte = !docsql::needsBoundaryCheck(needle);
    const Recent *base = nullptr;
    for (const Recent &r : recent_)
        if (needle.startsWith(r.needle) && (!base || r.needle.size() > base->needle.size()))
            base = &r;
    if (base && base->needle == needle)
        return base->hits;

    // The lists of the pairs not already confirmed by the shorter text.
    const size_t from = base ? size_t(base->chars - 1) : 0;
    std::vector<ListRef> lists;
    for (size_t i = from; i + 1 < codes.size(); ++i) {
        const ListRef p = list(pairKey(codes[i], codes[i + 1]));
        if (!p)
            return {};
        if (std::find(lists.begin(), lists.end(), p) == lists.end())
            lists.push_back(p);
    }
    std::sort(lists.begin(), lists.end(), [](const ListRef &a, const ListRef &b) { return a.count() < b.count(); });
    std::vector<quint32> candidates;
    if (base) {
        candidates.reserve(base->hits.size());
        for (const Hit &h : base->hits)
            candidates.push_back(h.slot);
    } else {
        lists.front().decode(candidates);
        lists.erase(lists.begin());
    }
    for (size_t i = 0; i < lists.size() && !candidates.empty(); ++i)
        lists[i].intersect(candidates);

    // Confirms candidates [from, to) into out.
    const auto confirm = [&](size_t from, size_t to, std::vector<Hit> &out) {
        out.reserve(to - from);
        if (base) {
            // Every hit of the longer text is a hit of the shorter one, at
            // or after where that was first found.
            auto b = std::lower_bound(base->hits.begin(), base->hits.end(), candidates[from],
                                      [](const Hit &h, quint32 s) { return h.slot < s; });
            for (size_t i = from; i < to; ++i) {
                const quint32 s = candidates[i];
                while (b->slot != s)
                    ++b;
                const Hit &h = *b;
                const Text t = text(s);
                if (h.at + needle.size() <= t.size
                    && std::memcmp(t.data + h.at, needle.constData(), size_t(needle.size())) == 0) {
                    out.push_back(h);
                } else if (const qsizetype at = firstHit(t, needle, h.at + 1, anyByte); at >= 0) {
                    out.push_back({s, quint32(at)});
                }
            }
        } else {
            for (size_t i = from; i < to; ++i) {
                const quint32 s = candidates[i];
                if (s >= slotCount() || !alive(s) || irregular(s))
                    continue;
                if (const qsizetype at = firstHit(text(s), needle, 0, anyByte); at >= 0)
                    out.push_back({s, quint32(at)});
            }
        }
    };
    std::vector<Hit> hits;
    if (candidates.size() < ParallelFrom || std::thread::hardware_concurrency() < 2) {
        confirm(0, candidates.size(), hits);
    } else {
        // Many candidates: the second half on another core. Nothing changes
        // the index meanwhile; both halves only read it.
        const size_t half = candidates.size() / 2;
        std::vector<Hit> second;
        std::thread other([&] { confirm(half, candidates.size(), second); });
        confirm(0, half, hits);
        other.join();
        hits.insert(hits.end(), second.begin(), second.end());
    }
    remember({needle, int(codes.size()), hits});
    return hits;
}

std::optional<SearchIndex::Slots> SearchIndex::search(const QByteArray &needle) const
{
    std::vector<quint32> codes;
    const char *data = needle.constData();
    const qsizetype size = needle.size();
    for (qsizetype pos = 0; pos < size;) {
        int len;
        const quint32 code = charCode(data, size, pos, len);
        // A lone lead byte may be the start of a longer character in a
        // document, which the lists keep as that longer character.
        if (len == 1 && uchar(data[pos]) >= 0x81 && uchar(data[pos]) != 0xFF)
            return std::nullopt;
        codes.push_back(code);
        pos += len;
    }

    Slots out;
    const quint32 slotTotal = slotCount();
    if (codes.empty()) {
        // Every content matches, however irregular.
        out.reserve(slotTotal);
        for (quint32 s = 0; s < slotTotal; ++s)
            if (alive(s) && (s < baseSlots_ ? (baseDocs_[s].flags & HasContent) : mem_[s - baseSlots_].hasContent))
                out.push_back(s);
    } else if (codes.size() <= 2) {
        // The list is the answer: no document holds the pair without it.
        std::vector<quint32> hits;
        if (const ListRef p = list(codes.size() == 1 ? quint64(codes[0]) : pairKey(codes[0], codes[1])))
            p.decode(hits);
        out.reserve(hits.size());
        for (const quint32 s : hits)
            if (s < slotTotal && listed(s))
                out.push_back(s);
    } else {
        const std::vector<Hit> hits = confirmedHits(codes, needle);
        out.reserve(hits.size());
        for (const Hit &h : hits)
            out.push_back(h.slot);
    }
    Slots extra;
    const bool check = docsql::needsBoundaryCheck(needle);
    for (size_t i = 0; i < irregular_.size() && !codes.empty(); ++i) {
        const quint32 s = irregular_[i];
        if (!alive(s))
            continue;
        const Text t = text(s);
        const QByteArray content = QByteArray::fromRawData(t.data, t.size);
        if (check ? docsql::matchesOnCharBoundary(content, needle) : content.contains(needle))
            extra.push_back(s);
    }
    // What was found may miss what a damaged block held.
    if (damaged())
        return std::nullopt;
    naturalOrder(out, extra);
    return out;
}

void SearchIndex::naturalOrder(Slots &out, const Slots &extra) const
{
    if (ordered_ && extra.empty())
        return;
    const auto byRecord = [this](quint32 a, quint32 b) { return recordOf(a) < recordOf(b); };
    // The file's slots come first and, as it keeps them, in natural order:
    // only what follows them (documents put since, irregular hits) is
    // sorted, then merged in. A common text names most documents, and a
    // whole sort of them would cost more than the search.
    const auto rest = baseOrdered_ ? std::partition_point(out.begin(), out.end(), [this](quint32 s) { return s < baseSlots_; })
                                   : out.begin();
    const auto at = rest - out.begin();
    out.insert(out.end(), extra.begin(), extra.end());
    std::sort(out.begin() + at, out.end(), byRecord);
    std::inplace_merge(out.begin(), out.begin() + at, out.end(), byRecord);
}

SearchIndex::Slots SearchIndex::listCategories(const std::vector<qint64> &typeIds, size_t limit) const
{
    const std::unordered_set<qint64> types(typeIds.begin(), typeIds.end());
    std::vector<std::pair<qint64, quint32>> found; // id, slot
    for (quint32 s = 0; s < slotCount(); ++s)
        if (alive(s) && types.count(typeOf(s)))
            found.emplace_back(idOf(s), s);
    const auto newestFirst = [](const auto &a, const auto &b) { return a.first > b.first; };
    if (limit && found.size() > limit) {
        std::partial_sort(found.begin(), found.begin() + qsizetype(limit), found.end(), newestFirst);
        found.resize(limit);
    } else {
        std::sort(found.begin(), found.end(), newestFirst);
    }
    Slots out;
    out.reserve(found.size());
    for (const auto &f : found)
        out.push_back(f.second);
    return out;
}

SearchIndex::BodyCheck SearchIndex::bodyCheck() const
{
    if (!map_)
        return {};
    return [map = map_](const std::atomic_bool &stop) { return map->checkAll(stop); };
}

bool SearchIndex::fileLost() const
{
    return map_ && map_->lost();
}

bool SearchIndex::damaged() const
{
    return map_ && map_->damaged();
}

SearchIndex::Stats SearchIndex::stats() const
{
    Stats s;
    s.documents = qint64(baseLiving_) + memSlotOfId_.size();
    s.documentSlots = slotCount();
    s.postingLists = qint64(lists_.size() + baseKeyCount_);
    qint64 memory = 0;
    for (const Document &d : mem_) {
        if (d.alive)
            s.contentBytes += d.content.size();
        memory += qint64(sizeof(Document)) + d.sync.capacity()
            + 2 * (d.row.id.capacity() + d.row.title.capacity() + d.row.date.capacity() + d.row.typeId.capacity());
    }
    memory += qint64(lists_.capacity() * sizeof(Postings)) + qint64(directLists_.size() * sizeof(qint32));
    for (const Postings &p : lists_) {
        memory += qint64(p.bytes.capacity());
        s.postings += p.count;
    }
    // A hash entry: key, value and the table's own share per entry.
    memory += qint64(hashedLists_.size()) * 24 + qint64(memSlotOfId_.size()) * 24;
    memory += qint64(baseDead_.size() * sizeof(quint64) + irregular_.size() * sizeof(quint32));
    qint64 file = 0;
    for (quint32 slot = 0; slot < baseSlots_; ++slot) {
        const FileDoc &f = baseDocs_[slot];
        if (alive(slot))
            s.contentBytes += f.contentSize;
        file += qint64(sizeof(FileDoc) + sizeof(FileId)) + f.rowSize + syncSize(f.contentSize);
    }
    for (size_t i = 0; i < baseKeyCount_; ++i) {
        file += qint64(sizeof(FileKey)) + baseKeys_[i].size;
        s.postings += baseKeys_[i].count;
    }
    s.indexBytes = file + memory;
    s.memoryBytes = memory;
    return s;
}

QString SearchIndex::pathFor(const QString &databasePath)
{
    return databasePath + QStringLiteral(".search");
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString &path, quint64 tag, QString *why)
{
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    std::shared_ptr<View> map = View::open(path, why);
    if (!map)
        return nullptr;
    if (map->size() < qint64(sizeof(FileHeader)))
        return fail(QStringLiteral("too short"));
    const char *base = map->data();
    FileHeader h;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, FileMagic, sizeof FileMagic) != 0 || h.format != FileFormat
        || h.headerSize != sizeof(FileHeader))
        return fail(QStringLiteral("another format"));
    // Before anything it says is believed.
    if (sealOf(h) != h.seal)
        return fail(QStringLiteral("not sealed with this user's key"));
    if (h.tag != tag)
        return fail(QStringLiteral("another database"));
    if (h.fileSize != quint64(map->size()))
        return fail(QStringLiteral("truncated"));
    const quint64 entry[SectionCount] = {sizeof(FileDoc), sizeof(FileId), 1, 1, sizeof(FileKey), sizeof(FileGap), 8, 1, 1};
    const quint64 counts[SectionCount] = {h.docCount, h.idCount, 0, 0, h.keyCount, h.gapCount, 0, 0, 0};
    for (int i = 0; i < SectionCount; ++i) {
        const Section &s = h.sections[i];
        if (s.offset % 8 || s.offset < sizeof(FileHeader) || s.offset > h.fileSize || s.size > h.fileSize - s.offset
            || (entry[i] > 1 && s.size % entry[i]) || (counts[i] && (counts[i] > s.size || s.size != counts[i] * entry[i])))
            return fail(QStringLiteral("damaged"));
    }
    if (h.docCount >= std::numeric_limits<quint32>::max() || h.idCount > h.docCount
        || h.sections[Rows].size > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("damaged"));
    // The contents and the postings, one after the other, each padded,
    // checked block by block.
    const quint64 bodyBegin = h.sections[Content].offset;
    const quint64 bodyEnd = quint64(padded(qint64(h.sections[PostingsBytes].offset + h.sections[PostingsBytes].size)));
    if (h.sections[PostingsBytes].offset < bodyBegin || bodyEnd > h.fileSize
        || h.sections[Blocks].size / 8 != (bodyEnd - bodyBegin + BlockBytes - 1) / BlockBytes)
        return fail(QStringLiteral("damaged"));
    Digest digest;
    {
        FileHeader zeroed = h;
        zeroed.digest = 0;
        zeroed.seal = {};
        digest.add(reinterpret_cast<const char *>(&zeroed), sizeof zeroed);
    }
    for (int i = 0; i < CheckedSections; ++i)
        digest.add(base + h.sections[i].offset, qint64(h.sections[i].size));
    if (digest.h != h.digest)
        return fail(QStringLiteral("damaged"));
    {
        std::vector<quint64> blocks(h.sections[Blocks].size / 8);
        std::memcpy(blocks.data(), base + h.sections[Blocks].offset, h.sections[Blocks].size);
        map->checkBlocks(bodyBegin, bodyEnd, std::move(blocks));
    }

    auto index = std::make_unique<SearchIndex>();
    const Section &rows = h.sections[Rows];
    const Section &sync = h.sections[Sync];
    const Section &content = h.sections[Content];
    const auto *docs = reinterpret_cast<const FileDoc *>(base + h.sections[Docs].offset);
    const auto slotTotal = quint32(h.docCount);
    index->baseDead_.assign((size_t(slotTotal) + 63) / 64, 0);
    index->baseHidden_.assign(index->baseDead_.size(), 0);
    quint32 dead = 0;
    for (quint32 i = 0; i < slotTotal; ++i) {
        const FileDoc &f = docs[i];
        const quint64 syncBytes = quint64(syncSize(f.contentSize));
        if (f.contentOffset > content.size || f.contentSize > content.size - f.contentOffset
            || f.syncOffset > sync.size || syncBytes > sync.size - f.syncOffset || f.rowOffset > rows.size
            || f.rowSize > rows.size - f.rowOffset)
            return fail(QStringLiteral("damaged"));
        if (i && f.record < docs[i - 1].record)
            index->ordered_ = index->baseOrdered_ = false;
        index->maxRecord_ = std::max(index->maxRecord_, f.record);
        if (f.flags & Dead) {
            index->baseDead_[i >> 6] |= quint64(1) << (i & 63);
            ++dead;
        } else if (f.flags & Irregular) {
            index->irregular_.push_back(i);
        }
        if (f.flags & (Dead | Irregular))
            index->baseHidden_[i >> 6] |= quint64(1) << (i & 63);
    }
    // Every living document once, by its id, ascending.
    const auto *ids = reinterpret_cast<const FileId *>(base + h.sections[Ids].offset);
    if (h.idCount != slotTotal - dead)
        return fail(QStringLiteral("damaged"));
    for (quint64 i = 0; i < h.idCount; ++i)
        if ((i && ids[i].id <= ids[i - 1].id) || ids[i].slot >= slotTotal || docs[ids[i].slot].id != ids[i].id
            || (docs[ids[i].slot].flags & Dead))
            return fail(QStringLiteral("damaged"));
    const auto *keys = reinterpret_cast<const FileKey *>(base + h.sections[Keys].offset);
    const Section &postings = h.sections[PostingsBytes];
    for (quint64 i = 0; i < h.keyCount; ++i)
        if ((i && keys[i].key <= keys[i - 1].key) || keys[i].offset > postings.size
            || keys[i].size > postings.size - keys[i].offset)
            return fail(QStringLiteral("damaged"));
    index->baseDocs_ = docs;
    index->baseIds_ = ids;
    index->baseRows_ = base + rows.offset;
    index->baseContent_ = base + content.offset;
    index->baseSync_ = base + sync.offset;
    index->baseKeys_ = keys;
    index->baseKeyCount_ = size_t(h.keyCount);
    index->basePostings_ = reinterpret_cast<const quint8 *>(base + postings.offset);
    index->baseSlots_ = slotTotal;
    index->baseLiving_ = quint32(h.idCount);
    index->baseIdCount_ = size_t(h.idCount);
    LogPosition position;
    position.seq = h.seq;
    const auto *gaps = reinterpret_cast<const FileGap *>(base + h.sections[Gaps].offset);
    for (quint64 i = 0; i < h.gapCount; ++i)
        position.gaps.push_back({gaps[i].seq, gaps[i].expiresMs});
    index->position_ = std::move(position);
    index->map_ = std::move(map);
    return index;
}

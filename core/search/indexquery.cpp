#include "search/searchindex.h"

#include "search/indexfile.h"
#include "search/indexlayout.h"
#include "search/postings.h"
#include "search/textmatch.h"
#include "search/textscan.h"
#include "tasks/backgroundtask.h"
#include "text/gbkcodec.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <unordered_set>

using namespace mv::indexfile;
using namespace mv::indexlayout;

using namespace mv::textscan;

namespace {

constexpr size_t RecentSearches = 16;
// The recent searches' hits held at most, all together (a common text
// names most documents).
constexpr size_t RecentHits = size_t(1) << 21;
// Candidates to confirm from which a second thread helps.
constexpr size_t ParallelFrom = 4096;

} // namespace

// The slots' accessors sit with the queries, whose loops call them.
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

SearchIndex::ListRef SearchIndex::list(quint64 key) const
{
    ListRef r;
    if (baseKeyCount_) {
        const FileKey *end = baseKeys_ + baseKeyCount_;
        const FileKey *k = std::lower_bound(baseKeys_, end, key, [](const FileKey &e, quint64 v) { return e.key < v; });
        const quint32 size = k != end ? k->size & ~BitmapList : 0;
        if (k != end && k->key == key
            && map_->checked(reinterpret_cast<const char *>(basePostings_ + k->offset), size)) {
            r.base = basePostings_ + k->offset;
            r.baseEnd = r.base + size;
            r.baseCount = k->count;
            r.baseLimit = baseSlots_;
            r.bitmap = k->size & BitmapList;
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
    if (candidates.size() < ParallelFrom || QThread::idealThreadCount() < 2) {
        confirm(0, candidates.size(), hits);
    } else {
        // Many candidates: the second half on another core. Nothing changes
        // the index meanwhile; both halves only read it. The search runs on
        // the window's thread, which waits here for the other half: as long
        // as its own half takes, a few ms of reading memory, and never for
        // other work (a half no pool thread has taken up yet runs here).
        const size_t half = candidates.size() / 2;
        std::vector<Hit> second;
        QFuture<void> other = mv::tasks::start([&] { confirm(half, candidates.size(), second); });
        confirm(0, half, hits);
        other.waitForFinished();
        hits.insert(hits.end(), second.begin(), second.end());
    }
    remember({needle, int(codes.size()), hits});
    return hits;
}

// With the searches, which give no answer once it is so; the documents'
// side only asks the queries, never the other way.
bool SearchIndex::damaged() const { return map_ && map_->damaged(); }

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
    const auto rest = baseOrdered_
        ? std::partition_point(out.begin(), out.end(), [this](quint32 s) { return s < baseSlots_; })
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

quint32 SearchIndex::titleMarksOf(const char *data, qsizetype size)
{
    quint32 marks = 0;
    for (qsizetype pos = 0; pos < size && data[pos] != '\n';) {
        const int len = mv::GbkCodec::charLength(data, size, pos);
        quint32 code = 0;
        for (int i = 0; i < len; ++i)
            code = code << 8 | uchar(data[pos + i]);
        marks |= quint32(1) << ((code * 2654435761u >> 16) % 24);
        pos += len;
    }
    return marks;
}

quint32 SearchIndex::titleMarks(quint32 slot) const
{
    return slot < baseSlots_ ? baseDocs_[slot].flags >> TitleMarksShift : mem_[slot - baseSlots_].titleMarks;
}

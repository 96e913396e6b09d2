#include "search/searchindex.h"

#include "search/indexfile.h"
#include "search/indexlayout.h"
#include "search/postings.h"
#include "search/rowcodec.h"
#include "search/textscan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace mv::indexfile;
using namespace mv::indexlayout;
using namespace mv::rowcodec;
using namespace mv::textscan;

SearchIndex::SearchIndex() : directLists_(size_t(DirectSize), -1) {}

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
    s->mode = mode_;
    s->file = map_;
    return s;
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
    if (mode_ == Mode::Text)
        doc.titleMarks = titleMarksOf(doc.content.constData(), doc.content.size());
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

SearchIndex::BodyCheck SearchIndex::bodyCheck() const
{
    if (!map_)
        return {};
    return [map = map_](const std::atomic_bool &stop) { return map->checkAll(stop); };
}

bool SearchIndex::fileLost() const { return map_ && map_->lost(); }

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
        file += qint64(sizeof(FileKey)) + (baseKeys_[i].size & ~BitmapList);
        s.postings += baseKeys_[i].count;
    }
    s.indexBytes = file + memory;
    s.memoryBytes = memory;
    return s;
}

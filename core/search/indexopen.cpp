/*
 * Finds an index's file beside its database and opens it as a SearchIndex that reads the mapped or
 * copied bytes in place. open believes nothing the header says until the seal matches this user's
 * key; it then checks the tag, the size, each section's bounds and entry size, and the digest over
 * the header and the tables. The bulk's block digests are handed to the View, which checks the
 * contents and postings later. Documents, ids and keys are checked entry by entry, and the index
 * keeps pointers into the file together with the View that keeps them valid.
 */
#include "search/searchindex.h"

#include "search/indexfile.h"
#include "search/indexlayout.h"
#include "search/postings.h"
#include "search/rowcodec.h"
#include "search/textscan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

using namespace mv::indexfile;
using namespace mv::indexlayout;
using namespace mv::rowcodec;
using namespace mv::textscan;

QString SearchIndex::pathFor(const QString &databasePath, Mode mode)
{
    return databasePath + (mode == Mode::Text ? QStringLiteral(".textsearch") : QStringLiteral(".search"));
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString &path, quint64 tag, QString *why, Mode mode)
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
    if (std::memcmp(h.magic, mode == Mode::Text ? TextFileMagic : FileMagic, sizeof FileMagic) != 0
        || h.format != FileFormat || h.headerSize != sizeof(FileHeader))
        return fail(QStringLiteral("another format"));
    // Before anything it says is believed.
    if (sealOf(h) != h.seal)
        return fail(QStringLiteral("not sealed with this user's key"));
    if (h.tag != tag)
        return fail(QStringLiteral("another database"));
    if (h.fileSize != quint64(map->size()))
        return fail(QStringLiteral("truncated"));
    // Bytes per entry of each section in SectionId order, and the entry count the header gives for
    // it (0 where it gives none). With docCount 3, the Docs section must be exactly 3 *
    // sizeof(FileDoc) bytes.
    const quint64 entry[SectionCount] = {
        sizeof(FileDoc), sizeof(FileId), 1, 1, sizeof(FileKey), sizeof(FileGap), 8, 1, 1};
    const quint64 counts[SectionCount] = {h.docCount, h.idCount, 0, 0, h.keyCount, h.gapCount, 0, 0, 0};
    for (int i = 0; i < SectionCount; ++i) {
        const Section &s = h.sections[i];
        // Bounds are tested as size > fileSize - offset only after offset <= fileSize holds, so no
        // sum can wrap. A count larger than the section's size is refused before it is multiplied.
        if (s.offset % 8 || s.offset < sizeof(FileHeader) || s.offset > h.fileSize || s.size > h.fileSize - s.offset
            || (entry[i] > 1 && s.size % entry[i])
            || (counts[i] && (counts[i] > s.size || s.size != counts[i] * entry[i])))
            return fail(QStringLiteral("damaged"));
    }
    // Slots and FileDoc's row fields are quint32, which bounds the document count and the Rows
    // section.
    if (h.docCount >= std::numeric_limits<quint32>::max() || h.idCount > h.docCount
        || h.sections[Rows].size > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("damaged"));
    // The contents and the postings, one after the other, each padded,
    // checked block by block.
    const quint64 bodyBegin = h.sections[Content].offset;
    // The body runs from Content's start to the postings' end rounded up to 8, so postings ending
    // at 1013 give 1016. Blocks must hold one 8-byte digest per started block: a 150000-byte body
    // needs 3, which is 24 bytes.
    const quint64 bodyEnd = quint64(padded(qint64(h.sections[PostingsBytes].offset + h.sections[PostingsBytes].size)));
    if (h.sections[PostingsBytes].offset < bodyBegin || bodyEnd > h.fileSize
        || h.sections[Blocks].size / 8 != (bodyEnd - bodyBegin + BlockBytes - 1) / BlockBytes)
        return fail(QStringLiteral("damaged"));
    // The digest covers the header with digest and seal zeroed, then Docs through Blocks in enum
    // order. Because Blocks is included, the block digests handed to the View are covered as well.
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
        // Copied so that the View owns its digests; an empty Blocks section skips the copy.
        std::vector<quint64> blocks(h.sections[Blocks].size / 8);
        if (!blocks.empty())
            std::memcpy(blocks.data(), base + h.sections[Blocks].offset, h.sections[Blocks].size);
        map->checkBlocks(bodyBegin, bodyEnd, std::move(blocks));
    }

    auto index = std::make_unique<SearchIndex>();
    index->mode_ = mode;
    const Section &rows = h.sections[Rows];
    const Section &sync = h.sections[Sync];
    const Section &content = h.sections[Content];
    const auto *docs = reinterpret_cast<const FileDoc *>(base + h.sections[Docs].offset);
    const auto slotTotal = quint32(h.docCount);
    // Bitsets of one bit per slot, 64 to a word.
    index->baseDead_.assign((size_t(slotTotal) + 63) / 64, 0);
    index->baseHidden_.assign(index->baseDead_.size(), 0);
    quint32 dead = 0;
    for (quint32 i = 0; i < slotTotal; ++i) {
        const FileDoc &f = docs[i];
        const quint64 syncBytes = quint64(syncSize(f.contentSize));
        // Each document's content, sync and row ranges must lie inside their sections. The content
        // bytes themselves are checked later, block by block.
        if (f.contentOffset > content.size || f.contentSize > content.size - f.contentOffset || f.syncOffset > sync.size
            || syncBytes > sync.size - f.syncOffset || f.rowOffset > rows.size || f.rowSize > rows.size - f.rowOffset)
            return fail(QStringLiteral("damaged"));
        // A single record lower than the one before it marks the file's slots as out of natural
        // order, so naturalOrder sorts them all.
        if (i && f.record < docs[i - 1].record)
            index->ordered_ = index->baseOrdered_ = false;
        index->maxRecord_ = std::max(index->maxRecord_, f.record);
        // Dead outranks Irregular: a dead document is only counted and hidden, while a living
        // irregular one also goes to irregular_, which search() scans directly. listed() hides
        // both kinds.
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
    // Ids must be strictly ascending and each must name a living slot that carries that id, so no
    // two can name the same slot. With the count equal to the living documents, each living
    // document appears exactly once.
    if (h.idCount != slotTotal - dead)
        return fail(QStringLiteral("damaged"));
    for (quint64 i = 0; i < h.idCount; ++i)
        if ((i && ids[i].id <= ids[i - 1].id) || ids[i].slot >= slotTotal || docs[ids[i].slot].id != ids[i].id
            || (docs[ids[i].slot].flags & Dead))
            return fail(QStringLiteral("damaged"));
    const auto *keys = reinterpret_cast<const FileKey *>(base + h.sections[Keys].offset);
    const Section &postings = h.sections[PostingsBytes];
    // Keys must be strictly ascending for list()'s binary search. The BitmapList bit of size marks
    // a bitmap, which must hold one bit per slot: 100 slots need 13 bytes.
    for (quint64 i = 0; i < h.keyCount; ++i) {
        const quint32 size = keys[i].size & ~BitmapList;
        if ((i && keys[i].key <= keys[i - 1].key) || keys[i].offset > postings.size
            || size > postings.size - keys[i].offset || ((keys[i].size & BitmapList) && size != (slotTotal + 7) / 8))
            return fail(QStringLiteral("damaged"));
    }
    // These pointers lead into the View's bytes; map_, moved in last, keeps them valid for as long
    // as the index lives.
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

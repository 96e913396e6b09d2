#include "search/searchindex.h"

#include "files/privatefiles.h"
#include "search/documentscan.h"
#include "search/indexfile.h"
#include "search/indexlayout.h"
#include "search/keytable.h"
#include "search/postings.h"
#include "search/rowcodec.h"
#include "search/textscan.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

using namespace mv::indexfile;
using namespace mv::indexlayout;
using namespace mv::rowcodec;
using namespace mv::textscan;
using mv::KeyTable;

// Makes an index from documents given in natural order: into a file, the
// contents written as they come, or into memory. The documents' characters
// are noted in batches as (list, slot) and sorted by list, so that each
// list grows by runs rather than one posting at a time all over memory.
class SearchIndex::Builder
{
public:
    // Into a file at path, or into memory when path is empty.
    Builder(const QString &path, Mode mode) : mode_(mode), direct_(size_t(DirectSize), -1)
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
            if (mode_ == Mode::Text)
                f.flags |= titleMarksOf(d.content.constData(), size) << TitleMarksShift;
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
            if (mode_ == Mode::Text)
                d.titleMarks = titleMarksOf(d.content.constData(), size);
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
        if (index) {
            index->position_ = position;
            index->mode_ = mode_;
        }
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
        // A list naming more than one slot in eight is smaller as a bitmap.
        const auto bitmapBytes = quint32((slots_ + 7) / 8);
        std::vector<quint8> bitmap;
        std::vector<quint32> hits;
        for (const auto &[key, at] : order) {
            Postings &p = lists_[at];
            if (p.bytes.size() > bitmapBytes) {
                bitmap.assign(bitmapBytes, 0);
                p.decode(hits);
                for (const quint32 slot : hits)
                    bitmap[slot >> 3] |= quint8(1u << (slot & 7));
                keys.push_back({key, written_ - postingsStart, bitmapBytes | BitmapList, p.count});
                put(reinterpret_cast<const char *>(bitmap.data()), qint64(bitmap.size()));
            } else {
                keys.push_back({key, written_ - postingsStart, quint32(p.bytes.size()), p.count});
                put(reinterpret_cast<const char *>(p.bytes.data()), qint64(p.bytes.size()));
            }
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
        std::memcpy(h.magic, mode_ == Mode::Text ? TextFileMagic : FileMagic, sizeof FileMagic);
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
        std::unique_ptr<SearchIndex> index = open(path, tag, &why, mode_);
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
            if (const auto before = index->memSlotOfId_.constFind(d.idNumber);
                before != index->memSlotOfId_.constEnd()) {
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
    Mode mode_;

    std::vector<qint32> direct_;
    KeyTable hashed_;
    std::vector<quint64> keys_; // by list
    struct Seen {
        quint32 last; // the slot after the last document that named the list
        quint32 count; // its documents in the batch
    };
    std::vector<Seen> seen_; // by list
    std::vector<Postings> lists_;
    std::vector<quint32> batch_; // the lists each document names, document after document
    std::vector<std::pair<quint32, size_t>> batchDocs_; // slot, where its lists end in batch_
    std::vector<quint32> sorted_; // the batch's slots by list
};

namespace {

// What the scan gives, in the form the mode's index holds.
std::function<void(SearchIndex::Document)> adding(SearchIndex::Mode mode,
                                                  const std::function<void(SearchIndex::Document)> &add)
{
    if (mode == SearchIndex::Mode::Markup)
        return add;
    return [add](SearchIndex::Document d) { add(SearchIndex::readingForm(std::move(d))); };
}

} // namespace

std::unique_ptr<SearchIndex> SearchIndex::load(mv::db::Connection &c, const std::atomic_bool *cancel,
                                               const std::function<void()> &opened, Mode mode)
{
    Builder b{QString(), mode};
    if (!mv::scanDocuments(c, adding(mode, [&](SearchIndex::Document d) { b.add(std::move(d)); }), cancel, opened))
        return nullptr;
    return b.finish(0, LogPosition(), nullptr);
}

std::unique_ptr<SearchIndex> SearchIndex::build(mv::db::Connection &c, const QString &path, quint64 tag,
                                                const LogPosition &position, const std::atomic_bool *cancel,
                                                const std::function<void()> &opened, QString *error, Mode mode)
{
    Builder b(path, mode);
    if (b.failed()) {
        if (error)
            *error = b.error();
        return nullptr;
    }
    if (!mv::scanDocuments(c, adding(mode, [&](SearchIndex::Document d) { b.add(std::move(d)); }), cancel, opened))
        return nullptr;
    return b.finish(tag, position, error);
}

std::unique_ptr<SearchIndex> SearchIndex::compacted(const Snapshot &s, const QString &path, quint64 tag,
                                                    const std::atomic_bool *cancel, QString *error)
{
    const auto make = [&](const QString &into, QString *why) -> std::unique_ptr<SearchIndex> {
        Builder b(into, s.mode);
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

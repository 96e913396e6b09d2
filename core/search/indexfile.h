#pragma once

// The search index's file as it lies on disk and as the program reads it.
//
// The file is derived data beside the database, and whatever is beside the
// database may have come from elsewhere (received with it, put back by a
// synchronisation tool) or be changed while the program runs. So:
// - its header is sealed with a key of the user's own (made once, kept for
//   the owner alone): a file this user's program did not write, whatever
//   its digests say, is never taken;
// - its tables are checked against a digest when it is opened, and its
//   bulk (the documents' text and the posting lists) block by block, each
//   block on its first use and all of them by a background check, so that
//   nothing is answered from bytes not checked;
// - it is read under a read lease: while the program holds the file, any
//   other program that opens it to write or truncates it waits, and the
//   program is told (LeaseBreaks) so that it lets go of the file, at once,
//   and makes the index again. Where the file system grants no lease, the
//   file is read whole into memory of the program's own instead of mapped,
//   so that nothing done to the file can reach what the program reads.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace mv::indexfile {

// A fast 64-bit digest of words (not for security: it finds damage; the
// seal is what a file made elsewhere cannot pass).
struct Digest {
    quint64 h = 0x9E3779B97F4A7C15ull;
    void add(const char *data, qint64 size);
    void mix(quint64 w)
    {
        h ^= w * 0xC2B2AE3D27D4EB4Full;
        h = ((h << 31) | (h >> 33)) * 0x9E3779B97F4A7C15ull + 0x165667B19E3779F9ull;
    }
};

// The same digest of bytes given in pieces of any size: what Digest gives
// for them all in one.
struct StreamDigest {
    Digest d;
    char pending[8] = {};
    int pendingBytes = 0;
    void add(const char *data, qint64 size);
    quint64 finish();
};

// The bulk is checked in blocks of this many bytes.
constexpr quint64 BlockBytes = quint64(64) << 10;

// The digests of consecutive blocks of bytes given in pieces of any size;
// the last block may be short.
class BlockDigester
{
public:
    void add(const char *data, qint64 size);
    std::vector<quint64> finish();

private:
    StreamDigest current_;
    quint64 inBlock_ = 0;
    std::vector<quint64> done_;
};

// The layout. A header, then sections each starting on 8 bytes: the
// contents and the postings (the bulk), then the tables.
constexpr char FileMagic[8] = {'M', 'V', 'S', 'R', 'C', 'H', '\r', '\n'};
// The same for an index of the visible text.
constexpr char TextFileMagic[8] = {'M', 'V', 'T', 'E', 'X', 'T', '\r', '\n'};
constexpr quint32 FileFormat = 4;

struct Section {
    quint64 offset;
    quint64 size;
};

// The checked sections (the tables) come first in this order.
enum SectionId { Docs, Ids, Rows, Sync, Keys, Gaps, Blocks, Content, PostingsBytes, SectionCount };
constexpr int CheckedSections = Blocks + 1;

using Seal = std::array<char, 32>;

struct FileHeader {
    char magic[8];
    quint32 format;
    quint32 headerSize;
    quint64 tag;
    qint64 seq;
    quint64 fileSize;
    quint64 docCount;
    quint64 idCount;
    quint64 keyCount;
    quint64 gapCount;
    Section sections[SectionCount];
    // Of the header with this and the seal 0, and the checked sections
    // (Blocks holds a digest per block of the bulk: from the contents'
    // start to the 8 bytes after the postings).
    quint64 digest;
    // Of the header with this 0, keyed with the user's key.
    Seal seal;
};

// The header's seal under the user's key.
Seal sealOf(const FileHeader &h);

// The user's key: read from its file, or made and written there the first
// time (for the owner alone). Where it can be neither read nor written, a
// key for this run only: files written now are made again at the next
// start.
QByteArray userKey();
// Where the key is kept.
QString userKeyPath();

// A file opened for reading whose bytes do not change while it is held.
class View
{
public:
    // Null, with the reason in why, when path cannot be opened or read.
    static std::shared_ptr<View> open(const QString &path, QString *why);
    ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    const char *data() const { return data_; }
    qint64 size() const { return size_; }
    // Another program wants to write the file: let go of this view (every
    // holder) so that it may; until then it waits and nothing changes.
    bool lost() const;

    // From now on the bytes [begin, end) are checked against digests, one
    // per BlockBytes from begin.
    void checkBlocks(quint64 begin, quint64 end, std::vector<quint64> digests);
    // Whether the bytes [at, at + size) lie in blocks that match their
    // digests, checking those not checked yet. Safe on any thread. Bytes
    // outside the checked range are taken as they are (their table was
    // checked when the file was opened).
    bool checked(const char *at, quint64 size) const;
    // A block did not match: the file is damaged (this stays so).
    bool damaged() const { return damaged_.load(std::memory_order_relaxed); }
    // Checks every block not checked yet: true when all match, nothing when
    // stop was set first.
    std::optional<bool> checkAll(const std::atomic_bool &stop) const;

private:
    View() = default;
    bool checkBlock(quint64 block) const;

    int fd_ = -1; // held for the lease
    const char *data_ = nullptr;
    qint64 size_ = 0;
    bool mapped_ = false;
    std::vector<quint64> copy_; // the file's bytes, where it is not mapped
    quint64 begin_ = 0, end_ = 0;
    std::vector<quint64> digests_;
    mutable std::unique_ptr<std::atomic<quint64>[]> done_; // a bit per block checked
    mutable std::atomic_bool damaged_{false};
};

// Says, in the thread that first asked for it (the window's), that another
// program wants to write a file a View holds: whoever holds one then asks
// it whether it is lost, and lets go of it.
class LeaseBreaks : public QObject
{
    Q_OBJECT
public:
    static LeaseBreaks &instance();

signals:
    void broken();

private:
    explicit LeaseBreaks(int fd);
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace mv::indexfile

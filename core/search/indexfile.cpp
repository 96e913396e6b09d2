/*
 * Computes the word digests that find damage in the index file, the per-user key and the
 * HMAC-SHA256 seal that tie a header to that user, and the View through which a file is read.
 * Digest hashes a whole buffer, StreamDigest gives the same value for bytes fed in pieces, and
 * BlockDigester cuts a stream into BlockBytes blocks with one StreamDigest each. View::open maps
 * the file under a read lease where it can and otherwise copies it into memory. Once checkBlocks
 * has given a View the bulk's digests, checked and checkAll verify blocks on demand and record
 * each one in a shared bitset. A lease break raises a real-time signal whose handler writes to a
 * pipe, and LeaseBreaks turns that pipe's readability into broken() in the thread that first asked
 * for it.
 */
#include "search/indexfile.h"

#include "files/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv::indexfile {

// Reads whole 8-byte words in the machine's byte order, then always mixes one closing word made of
// the 0 to 7 leftover bytes with their count in the top byte. For 13 bytes, bytes 0-7 are one word
// and bytes 8-12 are mixed with 5 << 56.
void Digest::add(const char *data, qint64 size)
{
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        mix(w);
    }
    quint64 tail = 0;
    if (size > i)
        std::memcpy(&tail, data + i, size_t(size - i));
    mix(tail ^ quint64(size - i) << 56);
}

void StreamDigest::add(const char *data, qint64 size)
{
    // Fills pending while it is partly full or fewer than 8 bytes remain, so words fall on the
    // same 8-byte boundaries as in Digest::add over the whole input. With pieces of 3 and then 10
    // bytes, the 3 wait in pending, the next call takes 5 to complete a word, and its last 5 wait
    // for finish.
    while (size > 0 && (pendingBytes > 0 || size < 8)) {
        const int n = int(std::min<qint64>(8 - pendingBytes, size));
        std::memcpy(pending + pendingBytes, data, size_t(n));
        pendingBytes += n;
        data += n;
        size -= n;
        if (pendingBytes == 8) {
            quint64 w;
            std::memcpy(&w, pending, 8);
            d.mix(w);
            pendingBytes = 0;
        }
    }
    const qint64 whole = size & ~qint64(7);
    for (qint64 i = 0; i < whole; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        d.mix(w);
    }
    if (size > whole) {
        pendingBytes = int(size - whole);
        std::memcpy(pending, data + whole, size_t(pendingBytes));
    }
}

// Mixes the same closing word as Digest::add, so the result equals Digest over all the pieces
// joined. It does not reset the state, which is why BlockDigester starts a fresh StreamDigest
// after each finish.
quint64 StreamDigest::finish()
{
    quint64 tail = 0;
    std::memcpy(&tail, pending, size_t(pendingBytes));
    d.mix(tail ^ quint64(pendingBytes) << 56);
    return d.h;
}

// Splits each piece at block boundaries so that no block's digest takes bytes from the next. Each
// block that reaches BlockBytes stores its digest and starts a new one.
void BlockDigester::add(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = std::min<qint64>(size, qint64(BlockBytes - inBlock_));
        current_.add(data, n);
        inBlock_ += quint64(n);
        data += n;
        size -= n;
        if (inBlock_ == BlockBytes) {
            done_.push_back(current_.finish());
            current_ = StreamDigest();
            inBlock_ = 0;
        }
    }
}

// Adds the short last block if one is open. An input of 150 KiB gives digests for 64, 64 and 22
// KiB; an exact multiple adds nothing here, and no input at all gives an empty vector.
std::vector<quint64> BlockDigester::finish()
{
    if (inBlock_)
        done_.push_back(current_.finish());
    current_ = StreamDigest();
    inBlock_ = 0;
    return std::move(done_);
}

QString userKeyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("mvlab/index.key"));
}

namespace {

constexpr int KeyBytes = 32;

QByteArray readKey(const QString &path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    // Reading one byte more than KeyBytes is how a longer file is told from a full key; any size
    // other than exactly KeyBytes gives an empty array.
    const QByteArray key = f.read(KeyBytes + 1);
    return key.size() == KeyBytes ? key : QByteArray();
}

QByteArray makeKey()
{
    // The key is made before the disk is looked at, so this run has one whatever fails below.
    QByteArray key(KeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + KeyBytes));
    const QString path = userKeyPath();
    // Another process may have written the key since userKey found nothing, and its key then wins.
    if (QByteArray there = readKey(path); !there.isEmpty())
        return there;
    if (!mv::makePrivateFolder(QFileInfo(path).absolutePath()))
        return key;
    // Written aside, then linked under its name, which fails when another
    // process made the key meanwhile: then that one is the key.
    const QString aside = path + QStringLiteral(".%1").arg(QRandomGenerator::system()->generate64(), 0, 16);
    {
        const mv::OwnerOnlyCreation ownerOnly;
        QFile f(aside);
        // NewOnly refuses an aside name that already exists, and the bytes are fsync'd before the
        // link, so the key's name never shows a partial file. On any failure the aside file is
        // dropped and the key serves this run only.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !mv::makeOwnerOnly(int(f.handle()))
            || f.write(key) != KeyBytes || !f.flush() || ::fsync(f.handle()) != 0) {
            f.close();
            QFile::remove(aside);
            return key;
        }
    }
    // link never replaces an existing name, so only one process's key takes the path. The aside
    // name goes either way; after a successful link the key remains under path.
    const int linked = ::link(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
    QFile::remove(aside);
    if (linked == 0)
        return key;
    QByteArray there = readKey(path);
    return there.isEmpty() ? key : there;
}

} // namespace

QByteArray userKey()
{
    // Worked out once per process on the first call, so every seal in a run uses one key, even a
    // key for this run only.
    static const QByteArray key = [] {
        QByteArray k = readKey(userKeyPath());
        return k.isEmpty() ? makeKey() : k;
    }();
    return key;
}

Seal sealOf(const FileHeader &h)
{
    // The MAC runs over the header's raw bytes with the seal zeroed. The digest field, which
    // covers the tables and the block digests, is among those bytes, so the seal binds them too.
    FileHeader unsealed = h;
    unsealed.seal = {};
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromRawData(reinterpret_cast<const char *>(&unsealed), sizeof unsealed), userKey(),
        QCryptographicHash::Sha256);
    Seal s{};
    std::memcpy(s.data(), mac.constData(), std::min(s.size(), size_t(mac.size())));
    return s;
}

namespace {

// What a lease break is told by; one of the real-time signals, which
// nothing else in the program uses.
int leaseSignal() { return SIGRTMIN + 6; }

int wakeRead = -1;
int wakeWrite = -1;

// Runs in signal context and only writes one byte, restoring errno for the code it interrupted.
// The pipe is non-blocking, so a full pipe drops the byte instead of hanging, and the bytes
// already queued still wake the reader.
void onLeaseBreak(int, siginfo_t *, void *)
{
    const int saved = errno;
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &b, 1);
    errno = saved;
}

// The signal's handler and the pipe it wakes the window through.
bool leaseSignalReady()
{
    static const bool ready = [] {
        int fds[2];
        // If the pipe cannot be made, no handler is installed and every View falls back to
        // copying.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        wakeRead = fds[0];
        wakeWrite = fds[1];
        struct sigaction sa {
        };
        sa.sa_sigaction = onLeaseBreak;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(leaseSignal(), &sa, nullptr) == 0;
    }();
    return ready;
}

// Beyond this, a file that cannot be mapped under a lease is not read into
// memory (no index is that large: a made-up size is not believed).
constexpr qint64 MostCopied = qint64(4) << 30;

} // namespace

std::shared_ptr<View> View::open(const QString &path, QString *why)
{
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QStringLiteral("missing"));
    std::shared_ptr<View> v(new View);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a file"));
    }
    // With the lease taken nobody has the file open to write, and nobody
    // opens or truncates it until this view lets go.
    // The break is told to the process, not to the thread that took the
    // lease (which may have ended by then).
    if (leaseSignalReady() && ::fcntl(fd, F_SETSIG, leaseSignal()) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0
        && ::fcntl(fd, F_SETOWN, ::getpid()) == 0 && ::fstat(fd, &st) == 0) {
        // st was read again after the lease was granted, so the size used is the one in force once
        // the lease is held.
        v->fd_ = fd;
        v->size_ = st.st_size;
        // An empty file is not mapped, because mmap takes no zero length: data stays null and size
        // stays 0.
        if (v->size_ > 0) {
            void *at = ::mmap(nullptr, size_t(v->size_), PROT_READ, MAP_SHARED, fd, 0);
            // fd_ is already set, so dropping v closes the file and gives up the lease.
            if (at == MAP_FAILED)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            v->data_ = static_cast<const char *>(at);
            v->mapped_ = true;
        }
        return v;
    }
    // No lease here: a copy of the program's own.
    if (st.st_size > MostCopied) {
        ::close(fd);
        return fail(QStringLiteral("too large"));
    }
    // The copy is held in 8-byte words so its data is 8-aligned like a mapping, for the tables
    // read in place as structs; 13 bytes take 2 words.
    v->copy_.resize(size_t((st.st_size + 7) / 8));
    char *into = reinterpret_cast<char *>(v->copy_.data());
    qint64 got = 0;
    while (got < st.st_size) {
        const ssize_t n = ::read(fd, into + got, size_t(st.st_size - got));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error stops the read, and size_ is then the bytes actually read, which
        // SearchIndex::open compares with the header's fileSize.
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    v->data_ = into;
    v->size_ = got;
    return v;
}

View::~View()
{
    if (mapped_)
        ::munmap(const_cast<char *>(data_), size_t(size_));
    // Closing lets go of the lease: a program waiting to write goes on.
    if (fd_ >= 0)
        ::close(fd_);
}

// A copied view has no descriptor and is never lost. A leased view is lost once fcntl no longer
// reports a read lease on it.
bool View::lost() const { return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) != F_RDLCK; }

void View::checkBlocks(quint64 begin, quint64 end, std::vector<quint64> digests)
{
    begin_ = begin;
    end_ = end;
    digests_ = std::move(digests);
    // One done bit per block, 64 to a word, so 130 blocks take 3 words. These fields are
    // reassigned here while checkBlock reads them without locks; SearchIndex::open makes this call
    // before it builds the index.
    const size_t words = (digests_.size() + 63) / 64;
    done_ = std::make_unique<std::atomic<quint64>[]>(words);
    for (size_t i = 0; i < words; ++i)
        done_[i].store(0, std::memory_order_relaxed);
}

bool View::checkBlock(quint64 block) const
{
    // block >> 6 picks the word and block & 63 the bit. With begin_ 4096 and end_ 154096, block 2
    // runs from 135168 to the end, 18928 bytes, because to is cut at end_.
    std::atomic<quint64> &word = done_[block >> 6];
    const quint64 bit = quint64(1) << (block & 63);
    if (word.load(std::memory_order_acquire) & bit)
        return true;
    const quint64 from = begin_ + block * BlockBytes;
    const quint64 to = std::min(from + BlockBytes, end_);
    StreamDigest d;
    d.add(data_ + from, qint64(to - from));
    // A mismatch sets damaged_ for good and leaves the bit clear, so the block is hashed again,
    // and fails again, on every later call.
    if (d.finish() != digests_[block]) {
        damaged_.store(true, std::memory_order_relaxed);
        return false;
    }
    // Two threads may hash the same unchecked block at once; setting the bit twice gives the same
    // result.
    word.fetch_or(bit, std::memory_order_release);
    return true;
}

bool View::checked(const char *at, quint64 size) const
{
    const quint64 offset = quint64(at - data_);
    // Without checkBlocks, for an empty range, or for one wholly outside [begin_, end_), nothing
    // is hashed and only the damaged flag answers.
    if (!done_ || size == 0 || offset >= end_ || offset + size <= begin_)
        return !damaged();
    const quint64 from = std::max(offset, begin_) - begin_;
    const quint64 to = std::min(offset + size, end_) - begin_;
    // The range is clamped to the body and turned into block numbers. With begin_ 4096, 100000
    // bytes at offset 70000 become body offsets 65904 to 165904, which are blocks 1 and 2.
    for (quint64 b = from / BlockBytes; b <= (to - 1) / BlockBytes; ++b)
        if (!checkBlock(b))
            return false;
    return !damaged();
}

std::optional<bool> View::checkAll(const std::atomic_bool &stop) const
{
    // stop is polled before each block, so a stop ends the check within one block's hashing;
    // blocks already checked cost one atomic load each.
    for (quint64 b = 0; b < digests_.size(); ++b) {
        if (stop.load(std::memory_order_relaxed))
            return std::nullopt;
        if (!checkBlock(b))
            return false;
    }
    return !damaged();
}

// Created on the first call and never deleted; as a QObject it belongs to the calling thread,
// where its notifier fires. With fd -1 it makes no notifier and never emits broken.
LeaseBreaks &LeaseBreaks::instance()
{
    // For the whole process, as the signal's handler is.
    static LeaseBreaks *one = new LeaseBreaks(leaseSignalReady() ? wakeRead : -1);
    return *one;
}

LeaseBreaks::LeaseBreaks(int fd)
{
    if (fd < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this, fd] {
        char buffer[64];
        // Drains every queued byte, so several breaks give one broken(). The non-blocking pipe
        // ends the loop once it is empty, and bytes left behind would make the notifier fire
        // again.
        while (::read(fd, buffer, sizeof buffer) > 0) {}
        emit broken();
    });
}

} // namespace mv::indexfile

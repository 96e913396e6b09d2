#include "db/fbsql.h"

#include "db/faultpoint.h"
#include "db/guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <mutex>

using namespace Firebird;
using namespace mv::db::engine;

namespace mv::db {

namespace {

// Transaction parameters. Reads: read-only, and with read committed the
// engine counts the transaction as committed from its start, so it holds
// nothing back however long it is open. Units: read committed, waiting at
// most a few seconds for a row another connection has locked.
const QByteArray ReadCommittedTpb = [] {
    const char b[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    return QByteArray(b, sizeof b);
}();
const QByteArray SnapshotTpb = [] {
    const char b[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    return QByteArray(b, sizeof b);
}();
constexpr char UnitLockTimeoutSeconds = 10;
const QByteArray UnitTpb = [] {
    const char b[] = {isc_tpb_version3,
                      isc_tpb_write,
                      isc_tpb_read_committed,
                      isc_tpb_rec_version,
                      isc_tpb_wait,
                      isc_tpb_lock_timeout,
                      1,
                      UnitLockTimeoutSeconds};
    return QByteArray(b, sizeof b);
}();

} // namespace

Connection::Connection(const QString &databaseName, const QByteArray &user, const QByteArray &password)
    : path_(databaseName),
      user_(user),
      password_(password)
{}

Connection::~Connection()
{
    try {
        close();
    } catch (...) {
        // Nothing sensible is left to do with a failure while shutting down.
    }
}

void Connection::setDatabaseName(const QString &path) { path_ = path; }

bool Connection::fileReplaced() const
{
    // A local file: gone, or another file under the same path.
    return file_ != FileId() && fileIdOf(path_) != file_;
}

void Connection::attach()
{
    const QString key = isServerName(path_) ? path_ : QFileInfo(path_).absoluteFilePath();
    const FileId now = fileIdOf(path_);
    {
        std::lock_guard<std::mutex> lock(openFiles().mutex);
        for (const FileId &open : openFiles().byPath[key])
            if (open != now)
                throw DbError(
                    QStringLiteral("数据库文件 %1 已经被替换或删除，程序还有一个连接在使用原来的文件。请稍后再试。")
                        .arg(QDir::toNativeSeparators(path_)));
    }
    server_ = isServerName(path_);
    {
        const Guard::Calling calling(this);
        att_ = onServerThread(server_, [&] { return attachDatabase(path_, user_, password_); });
    }
    lost_ = false;
    cut_ = false;
    // Remembered as the file it is now, to notice when the path comes to
    // name another one.
    file_ = now;
    fileKey_ = key;
    std::lock_guard<std::mutex> lock(openFiles().mutex);
    openFiles().byPath[key].push_back(now);
}

void Connection::forgetFile()
{
    if (fileKey_.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(openFiles().mutex);
    auto it = openFiles().byPath.find(fileKey_);
    if (it != openFiles().byPath.end()) {
        std::vector<FileId> &open = it->second;
        const auto one = std::find(open.begin(), open.end(), file_);
        if (one != open.end())
            open.erase(one);
        if (open.empty())
            openFiles().byPath.erase(it);
    }
    fileKey_.clear();
    file_ = {};
}

void Connection::dropAttachment()
{
    const CallBound bound(boundedAttachment());
    releaseStatements();
    Guard::call(this, [&] {
        discard(unit_);
        detachQuietly(att_);
    });
    readers_ = 0;
    lost_ = false;
    forgetFile();
}

void Connection::followFile()
{
    if (!att_ || lost_ || openTransactions() != 0 || !fileReplaced())
        return;
    try {
        ensureOpen();
    } catch (const DbError &) {
        // The next action that needs the file says what is wrong with it.
    }
}

void Connection::refuseWhileCalling() const
{
    if (calling_ > 0)
        throw ConnectionBusy();
}

void Connection::ensureOpen()
{
    refuseWhileCalling();
    // Nothing is read from the old file any more: move to the new one.
    if (att_ && !lost_ && openTransactions() == 0 && fileReplaced()) {
        lost_ = true;
        movedUntold_ = true;
    }
    if (att_ && lost_)
        dropAttachment();
    if (!att_) {
        try {
            attach();
        } catch (...) {
            // A failure to open the path says as much as the refusal of a
            // unit would: the file is not the one it was.
            movedUntold_ = false;
            throw;
        }
    }
}

ITransaction *Connection::startTransaction(const QByteArray &tpb)
{
    // An attachment the engine ended shows it only when used: once the
    // start of a transaction says so, attach afresh and start again, since
    // nothing has been done in it yet. Not after a server that stopped
    // answering: the action has waited its bound already.
    for (int attempt = 0;; ++attempt) {
        ensureOpen();
        try {
            return Guard::run(this, [&] {
                Status st;
                return att_->startTransaction(&st, unsigned(tpb.size()),
                                              reinterpret_cast<const unsigned char *>(tpb.constData()));
            });
        } catch (const DbError &) {
            if (!lost_ || cut_ || attempt > 0)
                throw;
        }
    }
}

ITransaction *Connection::statementTransaction(bool &own)
{
    // own is set only once the transaction is there: starting it may
    // attach afresh, which lets go of every query, the asking one too.
    if (unit_) {
        own = false;
        return unit_;
    }
    ITransaction *t = startTransaction(reads_ == Reads::Snapshot ? SnapshotTpb : ReadCommittedTpb);
    ++readers_;
    own = true;
    endReadsWhenIdle();
    return t;
}

void Connection::endReadsWhenIdle()
{
    // Only the application's thread waits for the user in its event loop;
    // the scans on threads of their own end with their statements.
    const QCoreApplication *app = QCoreApplication::instance();
    if (idleCallPending_ || !app || QThread::currentThread() != app->thread())
        return;
    if (!idle_)
        idle_ = std::make_unique<QObject>();
    idleCallPending_ = true;
    // While a call waits for a server the reads may still be in use by
    // it: they end once it is done.
    QTimer::singleShot(calling_ > 0 ? 50 : 0, idle_.get(), [this] {
        idleCallPending_ = false;
        if (calling_ > 0) {
            endReadsWhenIdle();
            return;
        }
        for (Statement *s : statements_)
            s->letGoOwnRead();
    });
}

void Connection::endRead(ITransaction *&t)
{
    if (!t)
        return;
    // It only read: a failed commit loses nothing.
    const CallBound bound(boundedAttachment());
    IStatus *raw = master()->getStatus();
    CheckStatusWrapper st(raw);
    Guard::call(this, [&] { t->commit(&st); });
    if (st.getState() & IStatus::STATE_ERRORS) {
        if (attachmentLost(&st) || bound.fired())
            lost_ = true;
        discard(t);
    }
    raw->dispose();
    t = nullptr;
    if (readers_ > 0)
        --readers_;
}

void Connection::closeCursorsIn(ITransaction *t)
{
    for (Statement *s : statements_)
        s->closeIn(t);
}

void Connection::runUnit(const std::function<void()> &fn)
{
    refuseWhileCalling();
    if (unit_) {
        fn();
        return;
    }
    unit_ = startTransaction(UnitTpb);
    try {
        if (movedUntold_) {
            movedUntold_ = false;
            throw DbError(fileChangedMessage());
        }
        fn();
        closeCursorsIn(unit_);
        if (fileReplaced()) {
            lost_ = true; // the next action attaches to what the path names now
            throw DbError(fileChangedMessage());
        }
        if (faultPoint_)
            faultPoint_->beforeCommit();
        Guard::run(this, [&] {
            Status st;
            unit_->commit(&st);
        });
        unit_ = nullptr;
    } catch (...) {
        const CallBound bound(boundedAttachment());
        closeCursorsIn(unit_);
        Guard::call(this, [&] { discard(unit_); });
        throw;
    }
}

QString Connection::fileChangedMessage() const
{
    return QStringLiteral("数据库文件 %1 已经被替换或删除，这次修改没有保存。下一次操作将打开这个路径现在的文件。")
        .arg(QDir::toNativeSeparators(path_));
}

void Connection::releaseStatements()
{
    for (Statement *s : statements_)
        s->release();
}

void Connection::close()
{
    if (!att_)
        return;
    refuseWhileCalling();
    const CallBound bound(boundedAttachment());
    releaseStatements();
    Guard::call(this, [&] { discard(unit_); });
    readers_ = 0;
    IAttachment *att = att_;
    att_ = nullptr;
    forgetFile();
    const bool lost = lost_;
    lost_ = false;
    try {
        const Guard::Calling calling(this);
        onServerThread(server_, [&] {
            guarded([&] {
                Status st;
                att->detach(&st);
            });
        });
    } catch (...) {
        att->release();
        // One the engine had ended already is closed all the same.
        if (!lost)
            throw;
    }
}

void Connection::cancelOperation()
{
    IAttachment *att = att_;
    if (!att)
        return;
    // Not through guarded(): "nothing to cancel" is no error here.
    IStatus *raw = master()->getStatus();
    CheckStatusWrapper st(raw);
    att->cancelOperation(&st, fb_cancel_raise);
    raw->dispose();
}

} // namespace mv::db

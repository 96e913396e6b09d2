/*
 * Makes and restores backups of the embedded database. The engine's service manager writes each
 * backup into an owner-only .part file, which is renamed to base-stamp.fbk in the backups folder;
 * then only the newest keep files of that pattern are left. A restore never overwrites an existing
 * file. gbak, in a child process, first restores the metadata alone into a temporary file that an
 * attachment checks, then restores the full backup. The rows of both tables are read back, and
 * only then is the result hard-linked under the new name.
 */
#include "backup/backup.h"

#include "db/login.h"
#include "db/fbsql.h"
#include "files/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Firebird;

namespace mv {

namespace {

// Fixed-width digits from year to second, so names sort by time and backupsIn can take reversed
// name order as newest first.
const QString StampFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString BackupSuffix = QStringLiteral(".fbk");
const QString PartSuffix = QStringLiteral(".part");

// Everything before the last dot: "a.b.fdb" gives "a.b".
QString baseName(const QString &databasePath) { return QFileInfo(databasePath).completeBaseName(); }

QString text(const IStatus *status)
{
    char buf[2048];
    // The engine's message is cut to the 2048-byte buffer.
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, const_cast<IStatus *>(status));
    return QString::fromLocal8Bit(buf).trimmed();
}

// Runs one action of the engine's service manager and waits for its end.
// The service reports a failure when asked for its output.
void runService(unsigned char action, const QString &databasePath, const QString &backupPath)
{
    IMaster *master = fb_get_master_interface();
    IStatus *raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IUtil *util = master->getUtilInterface();
    IProvider *provider = master->getDispatcher();
    IService *service = nullptr;
    IXpbBuilder *attach = nullptr;
    IXpbBuilder *start = nullptr;
    QString error;
    try {
        // Every call takes the throwing wrapper, so any engine failure jumps to the catch with the
        // status that says why.
        attach = util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        attach->insertString(&st, isc_spb_user_name, db::LocalUser);
        attach->insertString(&st, isc_spb_password, db::LocalPassword);
        service =
            provider->attachServiceManager(&st, "service_mgr", attach->getBufferLength(&st), attach->getBuffer(&st));
        start = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        start->insertTag(&st, action);
        start->insertString(&st, isc_spb_dbname, QFile::encodeName(databasePath).constData());
        start->insertString(&st, isc_spb_bkp_file, QFile::encodeName(backupPath).constData());
        // The database's own triggers do not run for the backup's attachment.
        if (action == isc_action_svc_backup)
            start->insertInt(&st, isc_spb_options, isc_spb_bkp_no_triggers);
        service->start(&st, start->getBufferLength(&st), start->getBuffer(&st));
        // The service's log is only drained, never kept.
        const unsigned char request[] = {isc_info_svc_to_eof};
        unsigned char out[16384];
        for (bool more = true; more;) {
            service->query(&st, 0, nullptr, sizeof request, request, sizeof out, out);
            more = false;
            for (const unsigned char *p = out; *p != isc_info_end && p < out + sizeof out;) {
                const unsigned char tag = *p++;
                if (tag == isc_info_svc_to_eof) {
                    // Each chunk is a two-byte length followed by that many bytes; the parse skips
                    // them and stops at the end tag or at the buffer's end.
                    p += 2 + isc_portable_integer(p, 2);
                } else {
                    // Only a truncated buffer or output that is not ready yet asks again; any
                    // other tag ends the loop.
                    more = tag == isc_info_truncated || tag == isc_info_data_not_ready;
                    break;
                }
            }
        }
        service->detach(&st);
        // Cleared so that the cleanup below releases only a service that was not detached.
        service = nullptr;
    } catch (const FbException &e) {
        error = text(e.getStatus());
    }
    if (service)
        service->release();
    if (start)
        start->dispose();
    if (attach)
        attach->dispose();
    provider->release();
    raw->dispose();
    // Thrown only after every interface is released, so a failure leaks nothing.
    if (!error.isEmpty())
        throw db::DbError(error);
}

// The engine's restore believes what a backup says, and a damaged backup
// can crash it. It runs in a process of its own (the engine's gbak tool on
// the same embedded engine), so such a backup fails the restore and takes
// nothing else down.
void restoreInOwnProcess(const QString &backupFile, const QString &databasePath, bool metadataOnly,
                         const std::atomic_bool *cancel)
{
    // A cancel set before the start throws without starting gbak.
    if (cancel && *cancel)
        throw RestoreCancelled();
    const QString gbak = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    if (gbak.isEmpty())
        throw db::DbError(QStringLiteral("找不到数据库引擎的恢复工具 gbak（软件包 firebird3.0-utils）。"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -c builds a new database from the backup.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("-user"), QString::fromLatin1(db::LocalUser)};
    if (metadataOnly)
        arguments.append(QStringLiteral("-meta_data"));
    p.start(gbak, arguments + QStringList{backupFile, databasePath});
    if (!p.waitForStarted())
        throw db::DbError(QStringLiteral("恢复工具 %1 无法启动：%2").arg(gbak, p.errorString()));
    // gbak is given nothing to read; closing its input gives it end of file at once if it asks.
    p.closeWriteChannel();
    // Polled every 100 ms, so a cancel is seen within about that long; the child is killed and
    // reaped before the throw, so it no longer holds the file.
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (cancel && *cancel) {
            p.kill();
            p.waitForFinished(-1);
            throw RestoreCancelled();
        }
    }
    // Only the last 2000 characters of gbak's merged output are kept for the message.
    const QString said = QString::fromLocal8Bit(p.readAll()).trimmed().right(2000);
    if (p.exitStatus() == QProcess::CrashExit)
        throw db::DbError(QStringLiteral("恢复工具异常终止（备份文件可能已损坏）。") + said);
    if (p.exitCode() != 0)
        throw db::DbError(said.isEmpty() ? QStringLiteral("恢复工具报告失败（退出码 %1）。").arg(p.exitCode()) : said);
}

// Opens the file and lets it go: what a first attachment refuses.
void checkMetadata(const QString &path)
{
    {
        // Scoped so the attachment is closed before the file is removed; the next restore writes
        // to the same path.
        db::Connection c(path, db::LocalUser, db::LocalPassword);
        c.ensureOpen();
    }
    if (!QFile::remove(path))
        throw db::DbError(QStringLiteral("无法删除临时文件 %1").arg(QDir::toNativeSeparators(path)));
}

// The columns the program reads, and every row of both tables.
void checkRestored(const QString &path)
{
    db::Connection c(path, db::LocalUser, db::LocalPassword);
    db::Query q(c);
    q.setSql(QStringLiteral("select id, title, \"DATE\", typeid, content from documents"));
    for (q.open(); !q.eof(); q.next())
        q.fieldBytes(4);
    q.setSql(QStringLiteral("select id, parentid, typename from type"));
    for (q.open(); !q.eof(); q.next()) {}
    q.close();
    c.close();
}

} // namespace

// Derives from DbError, so callers that catch only DbError also catch a cancel.
RestoreCancelled::RestoreCancelled() : db::DbError(QCoreApplication::translate("mv::BackupRestore", "恢复已取消。")) {}

QString backupFolderFor(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backups"));
}

QDateTime backupTime(const QString &file)
{
    static const QRegularExpression stamp(QStringLiteral("-(\\d{8}-\\d{6})\\.fbk$"));
    const QRegularExpressionMatch m = stamp.match(file);
    // A name without the trailing stamp gives an invalid time.
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), StampFormat) : QDateTime();
}

QStringList backupsIn(const QString &folder, const QString &databasePath)
{
    // The base name is escaped so that its dots and other characters match literally; a .part file
    // or another database's backup does not match.
    const QRegularExpression ours(QStringLiteral("^") + QRegularExpression::escape(baseName(databasePath))
                                  + QStringLiteral("-\\d{8}-\\d{6}\\.fbk$"));
    QStringList out;
    const QDir dir(folder);
    // Reversed name order lists the newest stamp first.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name | QDir::Reversed))
        if (ours.match(name).hasMatch())
            out.append(dir.filePath(name));
    return out;
}

QString backupDatabase(const QString &databasePath, const QString &folder, int keep)
{
    if (!makePrivateFolder(folder))
        throw db::DbError(QStringLiteral("无法建立备份文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    const QDir dir(folder);
    // Left by a run that ended in the middle of one.
    for (const QString &name : dir.entryList({QStringLiteral("*") + BackupSuffix + PartSuffix}, QDir::Files))
        QFile::remove(dir.filePath(name));

    QString file = dir.filePath(baseName(databasePath) + QLatin1Char('-')
                                + QDateTime::currentDateTime().toString(StampFormat) + BackupSuffix);
    // Two in the same second: the second waits for a name of its own.
    while (QFileInfo::exists(file)) {
        ::usleep(200000);
        file = dir.filePath(baseName(databasePath) + QLatin1Char('-')
                            + QDateTime::currentDateTime().toString(StampFormat) + BackupSuffix);
    }
    const QString part = file + PartSuffix;
    // The engine would make the backup as the umask says; made here first
    // for the owner alone (exactly 0600, whatever the umask), the engine
    // writes into it, and it is never open to others, not even while written.
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || !makeOwnerOnly(fd)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        QFile::remove(part);
        throw db::DbError(QStringLiteral("无法建立备份文件 %1：%2").arg(QDir::toNativeSeparators(part), why));
    }
    ::close(fd);
    try {
        runService(isc_action_svc_backup, databasePath, part);
        // The mode is set again on the finished file, after the engine has written it.
        if (!makeOwnerOnly(part))
            throw db::DbError(QStringLiteral("无法把备份 %1 设为只有本用户可读写").arg(QDir::toNativeSeparators(part)));
    } catch (...) {
        // Any failure, including one from the engine, removes the partial file before the error is
        // passed on.
        QFile::remove(part);
        throw;
    }
    // Only a finished backup ever carries the .fbk name.
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        throw db::DbError(QStringLiteral("无法把备份 %1 改名为 %2").arg(part, file));
    }
    const QStringList all = backupsIn(folder, databasePath);
    // The list is newest first, so with keep 3 and five backups the two oldest are removed.
    for (qsizetype i = keep; i < all.size(); ++i)
        QFile::remove(all[i]);
    return file;
}

void restoreBackup(const QString &backupFile, const QString &targetPath, const std::atomic_bool *cancel)
{
    const QString target = QDir::toNativeSeparators(targetPath);
    if (!QFileInfo(backupFile).isFile())
        throw db::DbError(QStringLiteral("备份文件 %1 不存在。").arg(QDir::toNativeSeparators(backupFile)));
    // An existing target is refused before any work is done.
    if (QFileInfo::exists(targetPath))
        throw db::DbError(QStringLiteral("%1 已经存在：恢复只写入新文件，没有恢复。").arg(target));
    const QString temporary = targetPath + QStringLiteral(".restoring");
    // A temporary left by an earlier run is removed, since gbak -c needs a path that does not
    // exist.
    QFile::remove(temporary);
    try {
        // A restore with the rows builds the indexes, and an index on an
        // expression runs whatever the backup's metadata says. The
        // metadata alone is restored and looked at first (the attachment of
        // the check refuses code that is not the program's).
        restoreInOwnProcess(backupFile, temporary, true, cancel);
        checkMetadata(temporary);
        restoreInOwnProcess(backupFile, temporary, false, cancel);
        checkRestored(temporary);
    } catch (const RestoreCancelled &) {
        QFile::remove(temporary);
        throw;
    } catch (const db::ForeignCodeError &e) {
        QFile::remove(temporary);
        throw db::DbError(QStringLiteral("备份 %1 里有不是本程序写的代码：%2。为了安全，没有恢复它。")
                              .arg(QDir::toNativeSeparators(backupFile), e.found().join(QStringLiteral("、"))));
    } catch (const db::DbError &e) {
        QFile::remove(temporary);
        throw db::DbError(
            QStringLiteral("备份 %1 无法恢复：%2").arg(QDir::toNativeSeparators(backupFile), e.message()));
    }
    // A link fails when the name is taken meanwhile: nothing is replaced.
    const QByteArray from = QFile::encodeName(temporary);
    if (::link(from.constData(), QFile::encodeName(targetPath).constData()) != 0) {
        // The temporary is removed here only on failure; on success the unlink below drops its
        // second name, leaving the file under targetPath alone.
        QFile::remove(temporary);
        throw db::DbError(QStringLiteral("无法建立 %1，没有恢复。").arg(target));
    }
    ::unlink(from.constData());
}

QString restoredPathBeside(const QString &databasePath)
{
    const QFileInfo db(databasePath);
    QDateTime when = QDateTime::currentDateTime();
    for (;;) {
        // Beside the database: for soak.fdb the name is soak-restored-<stamp>.fdb, with the stamp
        // moved on one second at a time until the name is free.
        const QString path = db.absoluteDir().filePath(db.completeBaseName() + QStringLiteral("-restored-")
                                                       + when.toString(StampFormat) + QLatin1Char('.') + db.suffix());
        if (!QFileInfo::exists(path))
            return path;
        when = when.addSecs(1);
    }
}

int restoreFromCommandLine(const QString &backupFile, const QString &databasePath)
{
    const QFileInfo db(databasePath);
    const QString target = restoredPathBeside(databasePath);
    // Every failure, the restore's own included, arrives as DbError and becomes exit code 1, with
    // its message on standard error.
    try {
        restoreBackup(backupFile, target);
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    // The live database is left untouched; the message tells the user to quit first and then
    // replace it by renaming.
    std::printf("%s\n",
                QStringLiteral("已恢复到 %1。要使用它，请先退出程序，再把它改名为 %2。")
                    .arg(QDir::toNativeSeparators(target), db.fileName())
                    .toLocal8Bit()
                    .constData());
    return 0;
}

} // namespace mv

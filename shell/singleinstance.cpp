#include "singleinstance.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

// The host's name as a file name can hold it.
QString machineName()
{
    QString name = QSysInfo::machineHostName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString pathAndReason(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

// Makes a folder with its parents, as any program of the user's would
// (their modes are the user's choice); false with the reason when it cannot.
bool makePath(const QString &path, QString *why)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return true;
    // The last step again, for the system's reason.
    const int err = ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 ? 0 : errno;
    if (err == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(err));
    return false;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const QString &name, const QString &directory) : name_(name), dir_(directory) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

QString SingleInstanceLock::lockDirectoryFrom(const QString &runtimeDir, const QString &sessionDir,
                                              const QString &cacheDir, QString *failure)
{
    QString why;
    // The session's own folder is authoritative when it is named.
    if (!runtimeDir.isEmpty()) {
        if (PrivateFolder::check(runtimeDir, &why))
            return runtimeDir;
        if (failure)
            *failure = pathAndReason(runtimeDir, why);
        return {};
    }
    // Only the system makes folders there; it is used as it is, never made.
    if (!sessionDir.isEmpty() && QFileInfo(sessionDir).exists() && PrivateFolder::check(sessionDir))
        return sessionDir;
    // A name in the shared temporary folder can be taken by any other user
    // first, and one who gives it up later would let a second copy start
    // beside the first. The user's own cache folder is used instead: always
    // the same folder for the same user and machine (the machine's name is
    // in it, for a home folder that several machines share).
    const QString dir = QDir(cacheDir).filePath(QStringLiteral("ProjectMvDocument-") + machineName());
    if (cacheDir.isEmpty()) {
        if (failure)
            *failure = pathAndReason(dir, QStringLiteral("找不到用户的缓存文件夹"));
        return {};
    }
    if (!makePath(cacheDir, &why)) {
        if (failure)
            *failure = pathAndReason(cacheDir, why);
        return {};
    }
    if (PrivateFolder::ensure(dir, &why))
        return dir;
    if (failure)
        *failure = pathAndReason(dir, why);
    return {};
}

QString SingleInstanceLock::lockDirectory(QString *failure)
{
    return lockDirectoryFrom(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")),
                             QStringLiteral("/run/user/%1").arg(::getuid()),
                             QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), failure);
}

SingleInstanceLock::Result SingleInstanceLock::acquire()
{
    if (fd_ >= 0)
        return Result::Acquired;
    failure_.clear();
    if (dir_.isEmpty())
        dir_ = lockDirectory(&failure_);
    if (dir_.isEmpty())
        return Result::Failed;
    path_ = QDir(dir_).filePath(name_ + QStringLiteral(".lock"));
    // Read-only is enough for flock(), so a lock file that lost its write
    // permission still serves. Close-on-exec: a helper process we start
    // must not keep the lock alive.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        failure_ = pathAndReason(path_,
                                 err == ELOOP ? QStringLiteral("是一个符号链接，不是锁文件")
                                              : QString::fromLocal8Bit(std::strerror(err)));
        return Result::Failed;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failure_ = pathAndReason(path_, QStringLiteral("不是普通文件"));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return Result::Acquired;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
        return Result::AlreadyRunning;
    failure_ = pathAndReason(path_, QString::fromLocal8Bit(std::strerror(err)));
    return Result::Failed;
}

void SingleInstanceLock::release()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace mv

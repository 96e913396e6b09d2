#pragma once

#include <QString>

namespace mv {

// One running copy per user logon. The lock is an flock() on a file in a
// private folder of the user's (see lockDirectory()); the kernel drops it
// when the holder dies, so a killed run never blocks the next start.
class SingleInstanceLock
{
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    // The lock file goes into directory, or into lockDirectory() when that
    // is empty.
    explicit SingleInstanceLock(const QString &name, const QString &directory = QString());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    Result acquire();
    void release();
    bool held() const { return fd_ >= 0; }
    QString filePath() const { return path_; }
    // The folder the lock file is in; empty before acquire() found one.
    QString directory() const { return dir_; }
    // After a Failed acquire(): the path that failed and why.
    QString failure() const { return failure_; }

    // The folder for the lock: $XDG_RUNTIME_DIR when it is set, which must
    // then be private (PrivateFolder); without it /run/user/<uid> when that
    // exists and is private; otherwise "ProjectMvDocument-<host>" in the
    // user's cache folder (~/.cache or $XDG_CACHE_HOME), made private when
    // missing. No other user can make or take any of these, so every start
    // of this user on this machine finds the same folder. Empty when it is
    // not usable, with the path and reason in failure.
    static QString lockDirectory(QString *failure = nullptr);
    // The same choice from given places (lockDirectory() passes $XDG_RUNTIME_DIR,
    // /run/user/<uid> and the user's cache folder).
    static QString lockDirectoryFrom(const QString &runtimeDir, const QString &sessionDir, const QString &cacheDir,
                                     QString *failure);

private:
    QString name_;
    QString dir_;
    QString path_;
    QString failure_;
    int fd_ = -1;
};

} // namespace mv

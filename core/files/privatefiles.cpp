#include "files/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace mv {

bool makePrivateFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateFolder(parent))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    // The umask can only take bits away from 0700; set exactly all the same.
    return ::chmod(name.constData(), 0700) == 0;
}

namespace {
// One at a time, so that each puts back the umask it found.
std::mutex creationMutex;
} // namespace

OwnerOnlyCreation::OwnerOnlyCreation()
{
    creationMutex.lock();
    old_ = ::umask(077);
}

OwnerOnlyCreation::~OwnerOnlyCreation()
{
    ::umask(mode_t(old_));
    creationMutex.unlock();
}

bool makeOwnerOnly(const QString &file) { return ::chmod(QFile::encodeName(file).constData(), 0600) == 0; }

bool makeOwnerOnly(int fd) { return fd >= 0 && ::fchmod(fd, 0600) == 0; }

} // namespace mv

/*
 * Identifies which file a path names by device and inode, and tells whether that file is among
 * those the process's attachments keep open under the path's absolute form.
 */
#include "db/fileidentity.h"

#include "db/error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace mv::db {

FileId fileIdOf(const QString &path)
{
    // A server name or a missing file gives the empty id, which openAlready takes as never open.
    if (isServerName(path))
        return {};
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

OpenFiles &openFiles()
{
    static OpenFiles files;
    return files;
}

bool openAlready(const QString &path)
{
    const FileId now = fileIdOf(path);
    if (now == FileId())
        return false;
    std::lock_guard<std::mutex> lock(openFiles().mutex);
    const auto it = openFiles().byPath.find(QFileInfo(path).absoluteFilePath());
    return it != openFiles().byPath.end() && std::find(it->second.begin(), it->second.end(), now) != it->second.end();
}

} // namespace mv::db

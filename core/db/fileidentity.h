#pragma once

// Which file a path names, and which files the process's attachments have
// open. The engine takes an attachment to a path to the database it already
// has open under that path, whatever file the path names now: after the
// file was replaced, a new attachment would reach the old file as long as
// any other attachment of the process keeps it open, and what it wrote
// would be lost with it.

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace mv::db {

// Which file a path names: device and inode (both 0 when none, and for a
// database on a server).
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId &) const = default;
};
FileId fileIdOf(const QString &path);

// The files the program's attachments have open, by path.
struct OpenFiles {
    std::mutex mutex;
    std::map<QString, std::vector<FileId>> byPath;
};
OpenFiles &openFiles();

// An attachment of the process has the file at path open, as it is now:
// the engine gives a new attachment that same file, whose code was looked
// at when it was first attached.
bool openAlready(const QString &path);

} // namespace mv::db

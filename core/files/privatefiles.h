#pragma once

// What the program writes beside the database (the search index, backups,
// pictures, the backup log) holds the documents' text, so it is kept from
// other users as the database is, whatever the umask: files for the owner
// alone (0600), and the folders the program makes for them too (0700).

#include <QString>

namespace mv {

// Makes folder and every missing folder above it, each made 0700; a folder
// that is there already is left as it is. False when it cannot be made.
bool makePrivateFolder(const QString &folder);

// While it lives, files and folders the process makes are for the owner
// alone from their first moment: for a file whose maker (QSaveFile's
// temporary file) sets no mode of its own, which another user could
// otherwise open in the instant before makeOwnerOnly. The umask is the
// process's: others making files meanwhile make them private too.
class OwnerOnlyCreation
{
public:
    OwnerOnlyCreation();
    ~OwnerOnlyCreation();
    OwnerOnlyCreation(const OwnerOnlyCreation &) = delete;
    OwnerOnlyCreation &operator=(const OwnerOnlyCreation &) = delete;

private:
    unsigned old_;
};

// Gives a file that other code wrote (the engine's backup) mode 0600.
bool makeOwnerOnly(const QString &file);

// Gives the open file descriptor's file mode 0600.
bool makeOwnerOnly(int fd);

} // namespace mv

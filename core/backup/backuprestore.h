#pragma once

// Bringing back what a backup holds, from inside the program: the whole
// backup as a new file beside the database (never over it), or a single
// document of it put into the open database through the store, so that the
// search index and the list follow as for any other save.
//
// A backup may come from elsewhere: it is restored only through
// restoreBackup (its metadata looked at first, the restored file opened
// and every row read) and every attachment to the restored file is checked
// for code that is not the program's before anything is read from it.

#include "db/error.h"
#include "store/documentstore.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <vector>

class TmvlabDm;

namespace mv {

// Restores backupFile whole into a new file beside databasePath
// (restoredPathBeside) and returns that file. Throws db::DbError with a
// message for the user; nothing is left behind on failure.
QString restoreWholeBackup(const QString &backupFile, const QString &databasePath,
                           const std::atomic_bool *cancel = nullptr);

// A document as a backup's list shows it.
struct BackupDocument {
    QString id;
    QString title;
    QString date; // ISO date as stored
    QString typeId;
    QString category; // the category's name in the backup; empty when it had none
};

// A backup restored into a temporary folder of the user's alone, which goes
// with this object.
class RestoredBackup
{
public:
    // Restores and opens it, and reads its list of documents (newest id
    // first). Throws db::DbError (RestoreCancelled once *cancel is set).
    explicit RestoredBackup(const QString &backupFile, const std::atomic_bool *cancel = nullptr);
    ~RestoredBackup();
    RestoredBackup(const RestoredBackup &) = delete;
    RestoredBackup &operator=(const RestoredBackup &) = delete;

    QString backupFile() const { return backupFile_; }
    // The restored file (inside the temporary folder).
    QString path() const { return path_; }
    const std::vector<BackupDocument> &documents() const { return documents_; }
    // The whole document, read from the restored file; none when it has no
    // such document. Throws db::DbError.
    std::optional<StoredDocument> document(const QString &id) const;

private:
    QString backupFile_;
    QTemporaryDir dir_;
    QString path_;
    std::vector<BackupDocument> documents_;
};

// What putting a document back did.
struct DocumentRestoreResult {
    QString id; // the document's id in the database now
    bool updated; // an update of the document that still existed
    QString typeId; // the category it is filed under
};

// Whether the database has the document now: an update then, an insert
// otherwise.
bool documentExists(TmvlabDm &dm, const QString &id);

// Puts doc (read from a restored backup) into dm's database through its
// store: an update of the document with its id when that still exists
// (filed under its old category when that exists, else where it is now),
// otherwise a new document under its old id when no document has it (else
// a new id), filed under its old category when that exists, else under
// fallbackTypeId when given, else the first category. Throws db::DbError,
// or InputError when there is no category to file a new document under.
DocumentRestoreResult restoreDocument(TmvlabDm &dm, const StoredDocument &doc, const QString &fallbackTypeId = {});

} // namespace mv

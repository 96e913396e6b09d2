#pragma once

// A document's versions and the trash, over what the database's triggers
// keep (store/versionschema.h). Reads go through the connection; every
// write through DocumentStore, so that its listeners (the index, the list)
// follow a restore.

#include "store/documentstore.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace mv {

struct VersionInfo {
    qint64 id = 0;
    QDateTime keptAt;
    QString title;
    qint64 size = 0; // bytes of the stored body
    QChar why; // 'U' kept before an update, 'D' before a deletion, 'R' a deletion since restored
};

struct TrashDocument {
    qint64 versionId = 0;
    QString documentId;
    QString title;
    QString typeId;
    QDateTime deletedAt;
};

// A category deleted with its subtree (and the documents deleted with it).
struct TrashCategory {
    qint64 batch = 0;
    QString id; // the subtree's top
    QString parentId;
    QString name;
    int categories = 0;
    int documents = 0;
    QDateTime deletedAt;
};

struct TrashContents {
    std::vector<TrashDocument> documents; // deleted alone, newest first
    std::vector<TrashCategory> categories; // newest first
};

// One kept version as pruning weighs it.
struct KeptVersion {
    qint64 id = 0;
    QString documentId;
    QDateTime keptAt;
};

// The versions the rule lets go at now: every version of the last 7 days
// stays, of older ones up to 60 days the newest of each day, of older still
// the newest of each month, each document on its own.
std::vector<qint64> versionsToPrune(std::vector<KeptVersion> versions, const QDateTime &now);

// How long the trash keeps what was deleted.
inline constexpr int TrashDays = 60;

class Versions
{
public:
    explicit Versions(DocumentStore &store, db::Connection &connection) : store_(store), db_(connection) {}

    // A document's versions, newest first.
    std::vector<VersionInfo> list(const QString &documentId);
    // One version as a StoredDocument (id: the document's); none when it is gone.
    std::optional<StoredDocument> read(qint64 versionId);
    // Stores the version's title and body over the document (its category
    // stays); the text replaced is kept as a version of its own, so the
    // restore can be undone. False when the version or the document is gone.
    bool restore(const QString &documentId, qint64 versionId);

    TrashContents trash();
    // Puts a deleted document back under its old id when that is free (a
    // new one otherwise) and its old category, or toTypeId when that is
    // gone. Returns the document's id. An InputError when neither category
    // is there or the entry is no longer in the trash.
    QString restoreDocument(qint64 versionId, const QString &toTypeId = {});
    // Puts back a category deletion whole: the categories under their old
    // ids when free, the top under its old parent or toParentId when that
    // is gone, and the documents deleted with them. Returns the top's id.
    QString restoreCategories(qint64 batch, const QString &toParentId = {});
    // Deletes the trash's contents for good.
    void emptyTrash();

    // Lets go what the rule says (versionsToPrune, and the trash older than
    // TrashDays). Returns the number of versions let go.
    int prune(const QDateTime &now);

private:
    bool categoryExists(const QString &id);
    bool documentExists(const QString &id);
    QString nextFree(const char *table, qint64 &taken);

    DocumentStore &store_;
    db::Connection &db_;
};

} // namespace mv

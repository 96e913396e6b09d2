/*
 * Brings a backup back from inside the program: whole into a new file beside the database, or
 * restored into a temporary folder whose document list is read once and from which single
 * documents are then read on demand. Each read of the restored file opens its own RestoredFile
 * attachment, and a refusal for foreign code becomes a message that names the backup.
 * restoreDocument puts one such document into the open database through its store, choosing
 * between update and insert and picking the category to file it under.
 */
#include "backup/backuprestore.h"

#include "backup/backup.h"
#include "db/fbsql.h"
#include "db/foreigncode.h"
#include "db/login.h"
#include "store/UnitDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mv {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("mv::BackupRestore", text); }

// A connection to the restored file; its attachment refuses code that is
// not the program's before any statement runs.
struct RestoredFile {
    explicit RestoredFile(const QString &path) : connection(path, db::LocalUser, db::LocalPassword)
    {
        connection.ensureOpen();
    }
    // Errors on close are swallowed because a destructor run while an exception unwinds must not
    // throw.
    ~RestoredFile()
    {
        try {
            connection.close();
        } catch (...) {}
    }
    db::Connection connection;
};

QString foreignCodeText(const QString &backupFile, const db::ForeignCodeError &e)
{
    return tr("备份 %1 里有不是本程序写的代码：%2。为了安全，没有读取它。")
        .arg(QDir::toNativeSeparators(backupFile), e.found().join(QStringLiteral("、")));
}

bool categoryExists(db::Connection &c, const QString &typeId)
{
    // A non-numeric id, such as an empty one, counts as no category, and only the parsed number is
    // put into the SQL text.
    bool numeric = false;
    const qlonglong id = typeId.toLongLong(&numeric);
    if (!numeric)
        return false;
    db::Query q(c);
    q.setSql(QStringLiteral("select id from type where id=") + QString::number(id));
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

QString firstCategory(db::Connection &c)
{
    db::Query q(c);
    q.setSql(QStringLiteral("select first 1 id from type order by id"));
    q.open();
    // Empty when the table has no category, which restoreDocument treats as nothing to file under.
    const QString id = q.eof() ? QString() : q.field(0);
    q.close();
    return id;
}

} // namespace

QString restoreWholeBackup(const QString &backupFile, const QString &databasePath, const std::atomic_bool *cancel)
{
    const QString target = restoredPathBeside(databasePath);
    restoreBackup(backupFile, target, cancel);
    return target;
}

RestoredBackup::RestoredBackup(const QString &backupFile, const std::atomic_bool *cancel)
    : backupFile_(backupFile),
      dir_(QDir::temp().filePath(QStringLiteral("mvlab-restore-XXXXXX")))
{
    if (!dir_.isValid())
        throw db::DbError(tr("无法建立临时文件夹（%1），没有恢复：%2")
                              .arg(QDir::toNativeSeparators(QDir::tempPath()), dir_.errorString()));
    path_ = dir_.filePath(QStringLiteral("restored.fdb"));
    // Checks the file as every restore does (metadata first, then every row).
    restoreBackup(backupFile, path_, cancel);
    // Catches a cancel set after restoreBackup returned, before the list is read.
    if (cancel && *cancel)
        throw RestoreCancelled();
    try {
        RestoredFile file(path_);
        db::Query q(file.connection);
        q.setSql(QStringLiteral("select d.id, d.title, d.\"DATE\", d.typeid, t.typename"
                                "  from documents d left join type t on t.id = d.typeid order by d.id desc"));
        for (q.open(); !q.eof(); q.next())
            documents_.push_back({q.field(0), q.field(1), q.field(2), q.field(3), q.field(4)});
        q.close();
    } catch (const db::ForeignCodeError &e) {
        throw db::DbError(foreignCodeText(backupFile, e));
    } catch (const db::DbError &e) {
        throw db::DbError(tr("备份 %1 无法读取：%2").arg(QDir::toNativeSeparators(backupFile), e.message()));
    }
}

RestoredBackup::~RestoredBackup() = default;

std::optional<StoredDocument> RestoredBackup::document(const QString &id) const
{
    try {
        // Each call attaches anew and detaches on return, so no attachment outlives the call.
        RestoredFile file(path_);
        // Read only: the store is the one place that reads a whole row.
        DocumentStore reader(file.connection);
        return reader.document(id);
    } catch (const db::ForeignCodeError &e) {
        throw db::DbError(foreignCodeText(backupFile_, e));
    }
}

bool documentExists(TmvlabDm &dm, const QString &id) { return dm.store().document(id).has_value(); }

DocumentRestoreResult restoreDocument(TmvlabDm &dm, const StoredDocument &doc, const QString &fallbackTypeId)
{
    DocumentStore &store = dm.store();
    db::Connection &c = dm.IBDatabaseMV;
    // The bytes as the backup holds them: nothing is lost to a round trip
    // through the codec.
    const StoredText title = StoredText::asLoaded(doc.titleBytes);
    const StoredText content = StoredText::asLoaded(doc.contentBytes);
    // Checked once, before either branch changes anything.
    const bool oldCategory = categoryExists(c, doc.typeId);

    if (const std::optional<StoredDocument> now = store.document(doc.id)) {
        // A document filed under category 5 in the backup goes back to 5 if 5 still exists;
        // otherwise it stays where it is now.
        const QString typeId = oldCategory ? doc.typeId : now->typeId;
        // False when the row is gone, so control falls through to the insert.
        if (store.updateDocument(doc.id, title, typeId, content))
            return {now->id, true, typeId};
        // Deleted meanwhile: brought back as new below.
    }
    QString typeId = doc.typeId;
    if (!oldCategory) {
        // With no old category, a given fallback that exists wins; otherwise the lowest category
        // id is used.
        typeId = !fallbackTypeId.isEmpty() && categoryExists(c, fallbackTypeId) ? fallbackTypeId : firstCategory(c);
        if (typeId.isEmpty())
            throw InputError(tr("数据库里没有任何类别，无法放回文档“%1”。请先添加一个类别。").arg(doc.title));
    }
    // May return an id other than doc.id when that id is taken, so the caller must use the
    // returned id.
    const QString id = store.insertDocumentPreferringId(doc.id, title, typeId, content);
    return {id, false, typeId};
}

} // namespace mv

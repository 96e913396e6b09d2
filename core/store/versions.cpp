/*
 * Reads a document's kept versions and the trash through the connection, and works out every
 * restore and pruning decision here before handing the writes to DocumentStore. Restore goes to
 * updateDocument, the trash restores go to restoreFromTrash as one TrashRestore plan, and pruning
 * goes to emptyTrash and dropVersions. The trash holds two kinds of entry: a WHY 'D' version whose
 * BATCH has no MV_TRASH_TYPES row is a document deleted alone, and a batch with such rows is a
 * category subtree deleted together with that batch's documents. Ids taken meanwhile are replaced
 * by fresh ones beyond every id in use or coming back.
 */
#include "store/versions.h"

#include "db/fbsql.h"
#include "text/gbkcodec.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <map>
#include <set>

namespace mv {

namespace {

constexpr qint64 Day = 24 * 60 * 60;
// Every version younger than KeepAllDays stays. From then up to DailyDays one version a day is
// kept, and beyond that one a month.
constexpr int KeepAllDays = 7;
constexpr int DailyDays = 60;

// The engine's timestamps read as text: cast(x as varchar(24)).
QString stampColumn(const char *column) { return QStringLiteral("cast(%1 as varchar(24))").arg(QLatin1String(column)); }

QDateTime stamp(const QString &text)
{
    // The cast text is the date and time to the second followed by fractions of a second. left(19)
    // drops the fraction, so a stamp has whole seconds.
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString stampText(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString tr(const char *text) { return QCoreApplication::translate("mv::Versions", text); }

qint64 largest(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    // An empty result or a null, as max() gives on an empty table, reads 0, so max plus one starts
    // ids at 1.
    const qint64 v = q.eof() || q.isNull(0) ? 0 : q.field(0).toLongLong();
    q.close();
    return v;
}

} // namespace

std::vector<qint64> versionsToPrune(std::vector<KeptVersion> versions, const QDateTime &now)
{
    // Sorting by document, then newest first (the larger id on equal times), puts each document's
    // newest version of a bucket first, and the first one into a bucket is the one kept.
    std::sort(versions.begin(), versions.end(), [](const KeptVersion &a, const KeptVersion &b) {
        if (a.documentId != b.documentId)
            return a.documentId < b.documentId;
        if (a.keptAt != b.keptAt)
            return a.keptAt > b.keptAt;
        return a.id > b.id;
    });
    std::vector<qint64> out;
    std::set<std::pair<QString, qint64>> kept; // a document's day (a Julian day) or month (below 0)
    for (const KeptVersion &v : versions) {
        const qint64 age = v.keptAt.secsTo(now);
        // This age check repeats prune's query filter, so a caller passing recent versions loses
        // none of them.
        if (age < KeepAllDays * Day)
            continue;
        const QDate d = v.keptAt.date();
        // Younger than 60 days, the bucket is the Julian day; older, it is the negated month count
        // year*12+month, e.g. March 2023 gives -24279. The sign keeps day and month buckets apart.
        const qint64 bucket = age < DailyDays * Day ? d.toJulianDay() : -(qint64(d.year()) * 12 + d.month());
        // insert fails for a bucket already taken, and that version goes. For example, two
        // versions of document 5 kept 10 days ago at 14:00 and 9:00 share a day, so the 9:00 one
        // is pruned.
        if (!kept.insert({v.documentId, bucket}).second)
            out.push_back(v.id);
    }
    return out;
}

std::vector<VersionInfo> Versions::list(const QString &documentIdText)
{
    // checkedId returns canonical decimal text or throws, which is what lets the id be set
    // straight into the statement.
    const QString id = checkedId(documentIdText, tr("文档"));
    std::vector<VersionInfo> out;
    db::Query q(db_);
    q.setSql(QStringLiteral("select VERSION_ID, %1, TITLE, octet_length(CONTENT), WHY from MV_VERSIONS"
                            " where DOC_ID=%2 order by VERSION_ID desc")
                 .arg(stampColumn("KEPT_AT"), id));
    for (q.open(); !q.eof(); q.next()) {
        const QString why = q.field(4);
        // The title is decoded from the stored GBK bytes. An empty WHY gives a null QChar.
        out.push_back({q.field(0).toLongLong(), stamp(q.field(1)), GbkCodec::decode(q.fieldBytes(2)),
                       q.field(3).toLongLong(), why.isEmpty() ? QChar() : why.at(0)});
    }
    q.close();
    return out;
}

std::optional<StoredDocument> Versions::read(qint64 versionId)
{
    db::Query q(db_);
    q.setSql(QStringLiteral("select DOC_ID, TITLE, TYPEID, \"DATE\", CONTENT from MV_VERSIONS where VERSION_ID=%1")
                 .arg(versionId));
    q.open();
    if (q.eof())
        return std::nullopt;
    const QByteArray title = q.fieldBytes(1);
    const QByteArray content = q.fieldBytes(4);
    // Both the decoded text and the raw bytes are kept, so a restore can store back exactly the
    // bytes the version holds.
    StoredDocument d{q.field(0), GbkCodec::decode(title), q.field(2), q.field(3), GbkCodec::decode(content), title,
                     content};
    q.close();
    return d;
}

bool Versions::restore(const QString &documentId, qint64 versionId)
{
    const std::optional<StoredDocument> version = read(versionId);
    const std::optional<StoredDocument> now = store_.document(documentId);
    // The version must belong to this document: its DOC_ID text has to equal the document's id, or
    // nothing is written.
    if (!version || !now || version->id != now->id)
        return false;
    // asLoaded passes the version's bytes through without encoding them, so text that is not valid
    // GBK comes back byte for byte. The document keeps its current category.
    return store_.updateDocument(now->id, StoredText::asLoaded(version->titleBytes), now->typeId,
                                 StoredText::asLoaded(version->contentBytes));
}

TrashContents Versions::trash()
{
    TrashContents out;
    db::Query q(db_);
    // A 'D' version whose batch has rows in MV_TRASH_TYPES went with a category subtree. It is
    // counted under that batch below and not listed alone.
    q.setSql(QStringLiteral("select v.VERSION_ID, v.DOC_ID, v.TITLE, v.TYPEID, %1 from MV_VERSIONS v"
                            " where v.WHY='D' and not exists (select 1 from MV_TRASH_TYPES t where t.BATCH=v.BATCH)"
                            " order by v.VERSION_ID desc")
                 .arg(stampColumn("v.KEPT_AT")));
    for (q.open(); !q.eof(); q.next())
        out.documents.push_back(
            {q.field(0).toLongLong(), q.field(1), GbkCodec::decode(q.fieldBytes(2)), q.field(3), stamp(q.field(4))});
    q.close();

    struct Row {
        QString id, parentId, name;
        QDateTime at;
    };
    // std::greater orders the batches from the largest number down.
    std::map<qint64, std::vector<Row>, std::greater<>> batches;
    q.setSql(QStringLiteral("select BATCH, ID, PARENTID, TYPENAME, %1 from MV_TRASH_TYPES order by TRASH_ID")
                 .arg(stampColumn("KEPT_AT")));
    for (q.open(); !q.eof(); q.next())
        batches[q.field(0).toLongLong()].push_back({q.field(1), q.field(2), q.field(3), stamp(q.field(4))});
    q.close();
    std::map<qint64, int> documents;
    // This counts documents per batch. A batch with none has no row here, and documents[batch]
    // below then yields 0.
    q.setSql(QStringLiteral("select BATCH, count(*) from MV_VERSIONS where WHY='D'"
                            " and BATCH in (select BATCH from MV_TRASH_TYPES) group by BATCH"));
    for (q.open(); !q.eof(); q.next())
        documents[q.field(0).toLongLong()] = q.field(1).toInt();
    q.close();

    for (const auto &[batch, rows] : batches) {
        QSet<QString> ids;
        for (const Row &r : rows)
            ids.insert(r.id);
        // The top: the row whose parent was not deleted with it.
        const Row *top = &rows.front();
        // rows.front(), the first by TRASH_ID, stays the top when every row's parent lies inside
        // the batch.
        for (const Row &r : rows) {
            if (!ids.contains(r.parentId)) {
                top = &r;
                break;
            }
        }
        out.categories.push_back(
            {batch, top->id, top->parentId, top->name, int(rows.size()), documents[batch], top->at});
    }
    return out;
}

bool Versions::categoryExists(const QString &id)
{
    // An empty id, such as the default toTypeId or toParentId, answers false here rather than
    // reaching checkedId.
    if (id.isEmpty())
        return false;
    return largest(db_, QStringLiteral("select count(*) from type where id=") + checkedId(id, tr("类别"))) > 0;
}

bool Versions::documentExists(const QString &id)
{
    return largest(db_, QStringLiteral("select count(*) from documents where id=") + checkedId(id, tr("文档"))) > 0;
}

QString Versions::restoreDocument(qint64 versionId, const QString &toTypeId)
{
    const std::optional<StoredDocument> v = read(versionId);
    // A version restored earlier has WHY 'R', not 'D', so it no longer counts as being in the
    // trash.
    const qint64 inTrash =
        largest(db_, QStringLiteral("select count(*) from MV_VERSIONS where WHY='D' and VERSION_ID=%1").arg(versionId));
    if (!v || inTrash == 0)
        throw InputError(tr("这一项已不在回收站里"));
    QString typeId = v->typeId;
    // The old category wins while it exists; toTypeId is only consulted once it is gone.
    if (!categoryExists(typeId)) {
        if (!categoryExists(toTypeId))
            throw InputError(tr("文档原来的类别已不存在，请选择一个类别"));
        typeId = toTypeId;
    }
    QString id = v->id;
    // A taken id is replaced by max(id)+1. For example, if old id 12 is taken again and the
    // largest id is 30, the document comes back as 31.
    if (documentExists(id))
        id = QString::number(largest(db_, QStringLiteral("select max(id) from documents")) + 1);
    // batch stays 0, so restoreFromTrash deletes no MV_TRASH_TYPES rows and only puts this one
    // version back.
    TrashRestore r;
    r.documents.push_back({versionId, id, typeId});
    store_.restoreFromTrash(r);
    return id;
}

QString Versions::restoreCategories(qint64 batch, const QString &toParentId)
{
    struct Row {
        qint64 trashId;
        QString id, parentId;
    };
    std::vector<Row> rows;
    db::Query q(db_);
    q.setSql(QStringLiteral("select TRASH_ID, ID, PARENTID from MV_TRASH_TYPES where BATCH=%1 order by TRASH_ID")
                 .arg(batch));
    for (q.open(); !q.eof(); q.next())
        rows.push_back({q.field(0).toLongLong(), q.field(1), q.field(2)});
    q.close();
    // An empty batch was restored or emptied meanwhile.
    if (rows.empty())
        throw InputError(tr("这一项已不在回收站里"));

    // Fresh ids lie beyond both what is there and what comes back.
    qint64 nextType = largest(db_, QStringLiteral("select max(id) from type"));
    qint64 nextDocument = largest(db_, QStringLiteral("select max(id) from documents"));
    // For example, with type ids up to 12 and a batch holding 4, 5 and 20, nextType starts at 20.
    // A taken 4 then becomes 21, and 20 can still come back as itself.
    nextType = std::max(nextType, largest(db_, QStringLiteral("select max(ID) from MV_TRASH_TYPES where BATCH=%1").arg(batch)));
    nextDocument = std::max(
        nextDocument,
        largest(db_, QStringLiteral("select max(DOC_ID) from MV_VERSIONS where WHY='D' and BATCH=%1").arg(batch)));

    QSet<QString> deleted;
    for (const Row &r : rows)
        deleted.insert(r.id);
    TrashRestore plan;
    plan.batch = batch;
    std::map<QString, QString> newId;
    QString top;
    // Parents before children: the tops first, then each row whose parent is placed.
    std::vector<const Row *> left;
    for (const Row &r : rows)
        left.push_back(&r);
    // Each pass places every row whose parent lies outside the batch or is already placed,
    // removing it from left. A row whose parent inside the batch is not yet placed waits for a
    // later pass.
    while (!left.empty()) {
        const size_t before = left.size();
        for (auto it = left.begin(); it != left.end();) {
            const Row &r = **it;
            QString parent;
            if (deleted.contains(r.parentId)) {
                const auto placed = newId.find(r.parentId);
                if (placed == newId.end()) {
                    ++it;
                    continue;
                }
                parent = placed->second;
            } else if (categoryExists(r.parentId)) {
                parent = r.parentId;
            } else if (categoryExists(toParentId)) {
                parent = toParentId;
            } else {
                throw InputError(tr("类别原来的上级类别已不存在，请选择一个上级类别"));
            }
            // A taken id gets the next fresh one, and newId maps the old id to it so that children
            // and documents follow.
            const QString id = categoryExists(r.id) ? QString::number(++nextType) : r.id;
            newId[r.id] = id;
            // The first row placed has its parent outside the batch, so it is the subtree's top,
            // which is returned.
            if (top.isEmpty())
                top = id;
            plan.categories.push_back({r.trashId, id, parent});
            it = left.erase(it);
        }
        if (left.size() == before) // a cycle in a crafted file: its rows stay in the trash
            throw InputError(tr("回收站里的类别结构有误，无法恢复"));
    }

    QSet<QString> usedDocuments;
    q.setSql(QStringLiteral("select VERSION_ID, DOC_ID, TYPEID from MV_VERSIONS where WHY='D' and BATCH=%1"
                            " order by VERSION_ID")
                 .arg(batch));
    std::vector<Row> docs;
    for (q.open(); !q.eof(); q.next())
        docs.push_back({q.field(0).toLongLong(), q.field(1), q.field(2)});
    q.close();
    // Here parentId holds the document's TYPEID. The document goes to its category's new id, else
    // to that category when it still exists outside the batch, else to the top.
    for (const Row &d : docs) {
        const auto placed = newId.find(d.parentId);
        const QString typeId = placed != newId.end() ? placed->second : categoryExists(d.parentId) ? d.parentId : top;
        QString id = d.id;
        // usedDocuments stops two documents of the batch with one old id from both taking it; the
        // second gets the next fresh id.
        if (usedDocuments.contains(id) || documentExists(id))
            id = QString::number(++nextDocument);
        usedDocuments.insert(id);
        plan.documents.push_back({d.trashId, id, typeId});
    }
    // The plan carries the batch, so its trash rows go in the same unit as the restore.
    store_.restoreFromTrash(plan);
    return top;
}

// An empty keptBefore empties all of the trash.
void Versions::emptyTrash() { store_.emptyTrash(QString()); }

int Versions::prune(const QDateTime &now)
{
    // The trash goes first: deletions older than TrashDays are removed, together with the versions
    // of documents that are neither present nor in the trash.
    store_.emptyTrash(stampText(now.addDays(-TrashDays)));
    std::vector<KeptVersion> old;
    db::Query q(db_);
    // Only versions other than 'D' that are older than KeepAllDays are weighed. Trash entries
    // follow TrashDays instead.
    q.setSql(QStringLiteral("select VERSION_ID, DOC_ID, %1 from MV_VERSIONS where WHY<>'D'"
                            " and KEPT_AT < timestamp '%2'")
                 .arg(stampColumn("KEPT_AT"), stampText(now.addDays(-KeepAllDays))));
    for (q.open(); !q.eof(); q.next())
        old.push_back({q.field(0).toLongLong(), q.field(1), stamp(q.field(2))});
    q.close();
    const std::vector<qint64> drop = versionsToPrune(std::move(old), now);
    store_.dropVersions(drop);
    // The count covers the pruned versions only, not what emptying the trash removed.
    return int(drop.size());
}

} // namespace mv

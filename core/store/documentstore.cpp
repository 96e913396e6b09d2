/*
 * Writes and reads documents and categories through db_, running each write in one runUnit and
 * telling the registered listeners only after that unit has run. Document text goes to the
 * database as bytes from StoredText, which reuses the exact bytes that were read when the text is
 * unchanged and encodes it with GbkCodec otherwise. A document's version is a digest of its title,
 * type id and content: insertDocument and updateLoadedDocument hand it back, and
 * updateLoadedDocument compares it with the stored row under a lock before it writes.
 * ownDocumentCommits_ counts this store's own document announcements so that othersOf can tell how
 * many observed commits came from elsewhere. Ids are checked as digits by checkedId or documentId
 * before they are joined into statement text.
 */
#include "store/documentstore.h"

#include "db/fbsql.h"
#include "store/categorytree.h"
#include "text/gbkcodec.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

#include <QCryptographicHash>

namespace mv {

namespace {

// The server takes at most 1,500 values in an IN list.
constexpr qsizetype InListSlice = 1000;

// Title and content are bound as raw bytes in the stored encoding, while the type id is bound as
// ordinary text.
void bindDocument(db::Query &q, const StoredText &title, const QString &typeId, const StoredText &content)
{
    q.setParam(QStringLiteral("typeid"), typeId);
    q.setParamBytes(QStringLiteral("title"), title.bytes());
    q.setParamBytes(QStringLiteral("content"), content.bytes());
}
// The version of document id as stored now, read in the running unit
// (with lock: nobody else writes it until the unit ends); empty when there
// is no such row.
QByteArray storedVersion(db::Connection &c, const QString &id, bool lock)
{
    // The digest is built from the fields as text, the same way insertDocument and
    // updateLoadedDocument build theirs, so versions from both paths can be compared.
    db::Query q(c);
    q.setSql(QStringLiteral("select title, typeid, content from documents where id=") + id
             + (lock ? QStringLiteral(" with lock") : QString()));
    q.open();
    if (q.eof())
        return {};
    const QByteArray v = documentVersion(q.field(0), q.field(1), q.field(2));
    q.close();
    return v;
}

// A document id as the statements take it, or none for a number no row can
// have (beyond the column's 32 bits); anything but digits is refused.
std::optional<QString> documentId(const QString &text)
{
    // At most 18 digits always fits a qlonglong, so the conversion below cannot overflow; other
    // text is left to checkedId.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return checkedId(text, QStringLiteral("文档")); // throws with the usual message
    const qlonglong value = text.toLongLong();
    // For example, "4294967296" fits this pattern but no row can hold it, so callers treat it as
    // missing rather than as bad input; "007" becomes "7".
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return QString::number(value);
}

} // namespace

// The loaded bytes are kept only when they decode to exactly this text, so an unedited field is
// written back byte for byte instead of being encoded again.
StoredText StoredText::unlessChanged(const QString &text, const QByteArray &loaded)
{
    StoredText t(text);
    if (GbkCodec::decode(loaded) == text)
        t.loaded_ = loaded;
    return t;
}

StoredText StoredText::asLoaded(const QByteArray &loaded)
{
    StoredText t(GbkCodec::decode(loaded));
    t.loaded_ = loaded;
    return t;
}

// Without loaded bytes, the text is encoded at the moment of writing.
QByteArray StoredText::bytes() const { return loaded_ ? *loaded_ : GbkCodec::encode(text_); }

QByteArray documentVersion(const QString &title, const QString &typeId, const QString &content)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Each part is fed as an 8-byte native length followed by its UTF-8 bytes. The length stops
    // ("ab","","c") and ("a","b","c") from producing the same stream.
    for (const QString *part : {&title, &typeId, &content}) {
        const QByteArray bytes = part->toUtf8();
        const qint64 size = bytes.size();
        // Each part's length first, so that no two triples digest alike.
        h.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        h.addData(bytes);
    }
    return h.result();
}

QString checkedId(const QString &text, const QString &what)
{
    bool ok = false;
    // The regex below narrows what toInt accepts. " 5" and "+5" are refused, "-007" is returned as
    // "-7", and "2147483648" fails toInt and is refused.
    const int value = text.toInt(&ok, 10);
    // toInt takes blanks and a plus sign; an id is digits with an optional minus.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (!ok || !digits.match(text).hasMatch())
        throw InputError(QStringLiteral("%1“%2”不是有效的编号（应为32位范围内的整数）").arg(what, text));
    return QString::number(value);
}

void DocumentStore::addListener(StoreListener *l)
{
    // A listener already present is not added again, so each listener is told once per
    // announcement.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void DocumentStore::removeListener(StoreListener *l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

template<typename F>
void DocumentStore::tell(F &&f)
{
    // A copy: a listener may remove itself while being told.
    const std::vector<StoreListener *> now = listeners_;
    for (StoreListener *l : now)
        f(*l);
}

template<typename F>
void DocumentStore::tellDocuments(F &&f)
{
    // The counter goes up before the listeners run, so the commit is already counted while they
    // react.
    ++ownDocumentCommits_;
    tell(std::forward<F>(f));
}

int DocumentStore::othersOf(int commits)
{
    // Own announcements are used up first. With 3 own announcements and 5 commits observed, it
    // returns 2 and leaves 0 own; with 3 own and 1 commit, it returns 0 and leaves 2 own.
    const int own = qMin(commits, ownDocumentCommits_);
    ownDocumentCommits_ -= own;
    return commits - own;
}

QString DocumentStore::insertDocument(const StoredText &title, const QString &typeId, const StoredText &content,
                                      QByteArray *version)
{
    QString newId;
    db_.runUnit([&] {
        db::Query q(db_);
        // The new id is the largest id plus one, read inside the same unit as the insert. In an
        // empty table the max is null, its field is empty, and the new id is 1.
        q.setSql(QStringLiteral("select max(id) from documents"));
        q.open();
        const QString largest = q.field(0);
        q.close();
        newId = QString::number((largest.isEmpty() ? 0LL : largest.toLongLong()) + 1);

        q.setSql(QStringLiteral("insert into documents(id,title,content,typeid)  values(:id,:title,:content,:typeid)"));
        q.setParam(QStringLiteral("id"), newId);
        bindDocument(q, title, typeId, content);
        q.execute();
        // The version is read back inside the unit, from the row as stored, so a later
        // updateLoadedDocument compares like with like.
        if (version)
            *version = storedVersion(db_, newId, false);
    });
    tellDocuments([&](StoreListener &l) { l.documentWritten(newId); });
    return newId;
}

QString DocumentStore::insertDocumentPreferringId(const QString &preferredId, const StoredText &title,
                                                  const QString &typeId, const StoredText &content)
{
    // A preferred id that is not valid throws before any unit starts.
    const QString wanted = checkedId(preferredId, QStringLiteral("文档"));
    QString newId;
    db_.runUnit([&] {
        db::Query q(db_);
        q.setSql(QStringLiteral("select count(*) from documents where id=") + wanted);
        q.open();
        const bool taken = q.field(0).toLongLong() > 0;
        q.close();
        // If the preferred id is taken, it falls back to max plus one. For example, a preferred 5
        // that is taken, with a largest id of 12, gives 13.
        if (taken) {
            q.setSql(QStringLiteral("select max(id) from documents"));
            q.open();
            const QString largest = q.field(0);
            q.close();
            newId = QString::number((largest.isEmpty() ? 0LL : largest.toLongLong()) + 1);
        } else {
            newId = wanted;
        }
        q.setSql(QStringLiteral("insert into documents(id,title,content,typeid)  values(:id,:title,:content,:typeid)"));
        q.setParam(QStringLiteral("id"), newId);
        bindDocument(q, title, typeId, content);
        q.execute();
    });
    tellDocuments([&](StoreListener &l) { l.documentWritten(newId); });
    return newId;
}

bool DocumentStore::updateDocument(const QString &idText, const StoredText &title, const QString &typeId,
                                   const StoredText &content)
{
    // An id beyond 32 bits reports false without touching the database.
    const std::optional<QString> checked = documentId(idText);
    if (!checked)
        return false;
    const QString &id = *checked;
    bool found = false;
    db_.runUnit([&] {
        db::Query q(db_);
        q.setSql(QStringLiteral("update documents set title=:title,content=:content, typeid=:typeid  where id=") + id);
        bindDocument(q, title, typeId, content);
        q.execute();
        // The statement says nothing of a row it did not meet.
        q.setSql(QStringLiteral("select id from documents where id=") + id);
        q.open();
        found = !q.eof();
        q.close();
    });
    // Only a row that was actually met is announced, and only that write counts toward othersOf.
    if (found)
        tellDocuments([&](StoreListener &l) { l.documentWritten(id); });
    return found;
}

UpdateResult DocumentStore::updateLoadedDocument(const QString &idText, const QByteArray &loadedVersion,
                                                 const StoredText &title, const QString &typeId,
                                                 const StoredText &content, QByteArray *version)
{
    const std::optional<QString> checked = documentId(idText);
    if (!checked)
        return UpdateResult::Missing;
    const QString &id = *checked;
    UpdateResult result = UpdateResult::Stored;
    db_.runUnit([&] {
        // The locked read keeps the row from changing between the comparison and the update below.
        const QByteArray now = storedVersion(db_, id, true);
        // An empty version means no row. Either early return leaves the lambda without writing
        // anything, and nothing is announced.
        if (now.isEmpty()) {
            result = UpdateResult::Missing;
            return;
        }
        if (now != loadedVersion) {
            result = UpdateResult::ChangedSinceLoaded;
            return;
        }
        db::Query q(db_);
        q.setSql(QStringLiteral("update documents set title=:title,content=:content, typeid=:typeid  where id=") + id);
        bindDocument(q, title, typeId, content);
        q.execute();
        if (version)
            *version = storedVersion(db_, id, false);
    });
    if (result == UpdateResult::Stored)
        tellDocuments([&](StoreListener &l) { l.documentWritten(id); });
    return result;
}

void DocumentStore::deleteDocument(const QString &idText)
{
    const std::optional<QString> checked = documentId(idText);
    if (!checked)
        return; // no such row
    const QString &id = *checked;
    db_.runUnit([&] {
        db::Query q(db_);
        q.setSql(QStringLiteral("delete from documents where id=") + id);
        q.execute();
    });
    // The deletion is announced even when no row had this id, because the delete statement does
    // not say whether it met one.
    tellDocuments([&](StoreListener &l) { l.documentDeleted(id); });
}

std::optional<StoredDocument> DocumentStore::document(const QString &idText)
{
    const std::optional<QString> id = documentId(idText);
    if (!id)
        return std::nullopt;
    db::Query q(db_);
    q.setSql(QStringLiteral("select id, title, typeid, \"DATE\", content from documents where id=") + *id);
    q.open();
    if (q.eof())
        return std::nullopt;
    const QByteArray title = q.fieldBytes(1);
    const QByteArray content = q.fieldBytes(4);
    // The raw bytes are returned along with the decoded text, so a later save can build
    // StoredText::unlessChanged from them.
    return StoredDocument{q.field(0), GbkCodec::decode(title), q.field(2), q.field(3), GbkCodec::decode(content), title,
                          content};
}

// This runs outside any unit. An empty table gives 1.
QString DocumentStore::nextCategoryId()
{
    db::Query q(db_);
    q.setSql(QStringLiteral("select max(id) from type"));
    q.open();
    const QString max = q.field(0);
    q.close();
    return QString::number((max.isEmpty() ? 0LL : max.toLongLong()) + 1);
}

void DocumentStore::insertCategory(const QString &id, const QString &parentIdText, const QString &name)
{
    const QString newId = checkedId(id, QStringLiteral("新类别"));
    const QString parentId = checkedId(parentIdText, QStringLiteral("上级类别"));
    db_.runUnit([&] {
        db::Query q(db_);
        // Both ids have already passed checkedId, so only digits are joined in; the name is bound
        // as a parameter.
        q.setSql(QStringLiteral("insert into type(id,parentid,typename)  values(") + newId + QLatin1Char(',') + parentId
                 + QStringLiteral(",:typename)"));
        q.setParam(QStringLiteral("typename"), name);
        q.execute();
    });
    // A category change goes through tell, not tellDocuments, so ownDocumentCommits_ stays
    // unchanged.
    tell([](StoreListener &l) { l.categoriesChanged(); });
}

QString DocumentStore::addCategory(const QString &parentIdText, const QString &name)
{
    // The parent is checked first, so a bad parent throws before an id is taken.
    checkedId(parentIdText, QStringLiteral("上级类别"));
    const QString id = nextCategoryId();
    insertCategory(id, parentIdText, name);
    return id;
}

void DocumentStore::renameCategory(const QString &idText, const QString &name)
{
    const QString id = checkedId(idText, QStringLiteral("类别"));
    db_.runUnit([&] {
        db::Query q(db_);
        q.setSql(QStringLiteral("update type set typename=:typename  where id=") + id);
        q.setParam(QStringLiteral("typename"), name);
        q.execute();
    });
    tell([](StoreListener &l) { l.categoriesChanged(); });
}

QString DocumentStore::categoryName(const QString &idText)
{
    bool numeric = false;
    // toLongLong decides what counts as numeric here, and the number is formatted again before it
    // goes into the statement. Text that is not numeric gives an empty name without a query.
    const qlonglong id = idText.toLongLong(&numeric);
    if (!numeric)
        return QString();
    db::Query q(db_);
    q.setSql(QStringLiteral("select typename from type where id=") + QString::number(id));
    q.open();
    return q.eof() ? QString() : q.field(0);
}

QString DocumentStore::deleteCategorySubtree(const QString &id, bool withDocuments)
{
    const QString checked = checkedId(id, QStringLiteral("类别"));
    QString list;
    db_.runUnit([&] {
        list = SubtreeIdList(checked, CollectSubtreeIds(db_, checked));
        // A larger subtree goes in slices, all of them in this one unit.
        const QStringList ids = list.split(QLatin1Char(','));
        QStringList slices;
        // For example, 2500 ids give slices of 1000, 1000 and 500.
        for (qsizetype at = 0; at < ids.size(); at += InListSlice)
            slices << ids.mid(at, InListSlice).join(QLatin1Char(','));
        db::Query q(db_);
        // Documents go before their categories, all in the same unit.
        if (withDocuments) {
            for (const QString &slice : slices) {
                q.setSql(QStringLiteral("delete from documents where typeid in(") + slice + QLatin1Char(')'));
                q.execute();
            }
        }
        for (const QString &slice : slices) {
            q.setSql(QStringLiteral("delete from type where id in(") + slice + QLatin1Char(')'));
            q.execute();
        }
    });
    const QStringList ids = list.split(QLatin1Char(','));
    // The whole subtree is one announcement, so the counter goes up once, however many documents
    // were removed.
    if (withDocuments)
        ++ownDocumentCommits_; // the announcement othersOf weighs
    tell([&](StoreListener &l) {
        if (withDocuments)
            l.categoryDocumentsDeleted(ids);
        l.categoriesChanged();
    });
    return list;
}

void DocumentStore::restoreFromTrash(const TrashRestore &restore)
{
    db_.runUnit([&] {
        db::Query q(db_);
        for (const TrashRestore::Category &c : restore.categories) {
            // Each category is copied back from its trash row under the id and parent given in the
            // restore; the name comes from the trash row.
            q.setSql(QStringLiteral("insert into type(id,parentid,typename) select %1,%2,typename from MV_TRASH_TYPES"
                                    " where TRASH_ID=%3")
                         .arg(checkedId(c.id, QStringLiteral("类别")), checkedId(c.parentId, QStringLiteral("上级类别")))
                         .arg(c.trashId));
            q.execute();
        }
        for (const TrashRestore::Document &d : restore.documents) {
            q.setSql(QStringLiteral("insert into documents(id,title,\"DATE\",typeid,content)"
                                    " select %1,title,\"DATE\",%2,content from MV_VERSIONS where VERSION_ID=%3")
                         .arg(checkedId(d.id, QStringLiteral("文档")), checkedId(d.typeId, QStringLiteral("类别")))
                         .arg(d.versionId));
            q.execute();
            // The version is marked 'R' after its row is copied back, in the same unit, so the two
            // stay together.
            q.setSql(QStringLiteral("update MV_VERSIONS set WHY='R' where VERSION_ID=%1").arg(d.versionId));
            q.execute();
        }
        // A batch of 0 deletes no trash rows.
        if (restore.batch != 0) {
            q.setSql(QStringLiteral("delete from MV_TRASH_TYPES where BATCH=%1").arg(restore.batch));
            q.execute();
        }
    });
    if (!restore.documents.empty()) {
        // All restored documents are told within one announcement, which counts once for othersOf.
        tellDocuments([&](StoreListener &l) {
            for (const TrashRestore::Document &d : restore.documents)
                l.documentWritten(d.id);
        });
    }
    if (!restore.categories.empty())
        tell([](StoreListener &l) { l.categoriesChanged(); });
}

void DocumentStore::dropVersions(const std::vector<qint64> &versionIds)
{
    // An empty list opens no unit.
    if (versionIds.empty())
        return;
    db_.runUnit([&] {
        db::Query q(db_);
        for (size_t at = 0; at < versionIds.size(); at += InListSlice) {
            QStringList slice;
            for (size_t i = at; i < versionIds.size() && i < at + InListSlice; ++i)
                slice << QString::number(versionIds[i]);
            q.setSql(QStringLiteral("delete from MV_VERSIONS where VERSION_ID in(") + slice.join(QLatin1Char(','))
                     + QLatin1Char(')'));
            q.execute();
        }
    });
}

void DocumentStore::emptyTrash(const QString &keptBefore)
{
    static const QRegularExpression stamp(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    // An empty keptBefore means no time limit. Anything else must be exactly "YYYY-MM-DD
    // hh:mm:ss", because it is pasted into the statement.
    if (!keptBefore.isEmpty() && !stamp.match(keptBefore).hasMatch())
        throw InputError(QStringLiteral("“%1”不是有效的时间").arg(keptBefore));
    const QString before = keptBefore.isEmpty()
                               ? QString()
                               : QStringLiteral(" and KEPT_AT < timestamp '%1'").arg(keptBefore);
    db_.runUnit([&] {
        db::Query q(db_);
        q.setSql(QStringLiteral("delete from MV_TRASH_TYPES where 1=1") + before);
        q.execute();
        // Only versions marked 'D' are removed by time.
        q.setSql(QStringLiteral("delete from MV_VERSIONS where WHY='D'") + before);
        q.execute();
        // This delete ignores the time limit. It removes versions of documents that no longer
        // exist and that have no 'D' version left after the delete above.
        q.setSql(QStringLiteral("delete from MV_VERSIONS v where not exists (select 1 from documents d where d.id=v.DOC_ID)"
                                " and not exists (select 1 from MV_VERSIONS w where w.DOC_ID=v.DOC_ID and w.WHY='D')"));
        q.execute();
    });
}

} // namespace mv

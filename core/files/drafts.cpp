/*
 * Stores each editor draft as a compact JSON object in a file of its own, and reads such files
 * back with checks. encode and decode turn a Draft into bytes and back. write puts encode's bytes
 * into the folder through QSaveFile under an owner-only umask. read bounds the file's size before
 * handing its bytes to decode. list runs read over every draft-*.json file in the folder, keeps
 * those of one database by sameDatabase, and sorts them by their written time.
 */
#include "files/drafts.h"

#include "files/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace mv {

namespace {

const QLatin1String FormatName("mvlab-draft");
constexpr int FormatVersion = 1;
const QLatin1String NewDocument("new");
// newFile builds names from these and list looks for exactly this prefix and suffix, so both must
// change together.
const QLatin1String FilePrefix("draft-");
const QLatin1String FileSuffix(".json");

// Reasons handed back through why are translated under the DraftFolder context.
QString text(const char *source) { return QCoreApplication::translate("DraftFolder", source); }

// Only ASCII digits, one to 18 of them, so any accepted value is below 10^18 and fits a signed
// 64-bit integer; an empty string is refused here, so callers that allow an empty id test for it
// first.
bool isDecimal(const QString &s)
{
    return !s.isEmpty() && s.size() <= 18
        && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Sets the reason only when the caller asked for one and always returns false, so a bool function
// can end with return fail(...).
bool fail(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

// Compares every field but written, so two drafts of unchanged work saved at different times count
// as the same.
bool Draft::sameWork(const Draft &o) const
{
    return database == o.database && documentId == o.documentId && title == o.title && typeId == o.typeId
        && typeName == o.typeName && body == o.body;
}

QString DraftFolder::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("drafts"));
}

DraftFolder::DraftFolder(const QString &path) : path_(path) {}

QString DraftFolder::newFile() const
{
    // A random UUID keeps one window's file apart from another's; nothing is created here, the
    // first write makes the file.
    return QDir(path_).filePath(FilePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + FileSuffix);
}

QByteArray DraftFolder::encode(const Draft &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), FormatName);
    o.insert(QStringLiteral("version"), FormatVersion);
    o.insert(QStringLiteral("database"), d.database);
    // A new document is stored as the marker, because decode refuses an empty document field as
    // not decimal.
    o.insert(QStringLiteral("document"), d.isNew() ? QString(NewDocument) : d.documentId);
    o.insert(QStringLiteral("title"), d.title);
    o.insert(QStringLiteral("categoryId"), d.typeId);
    o.insert(QStringLiteral("categoryName"), d.typeName);
    o.insert(QStringLiteral("body"), d.body);
    o.insert(QStringLiteral("written"), d.written.toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Draft> DraftFolder::decode(const QByteArray &bytes, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(why,
             text("不是完整的草稿文件（%1）")
                 .arg(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object")));
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != FormatName) {
        fail(why, text("不是本程序的草稿文件"));
        return std::nullopt;
    }
    // toInt(-1) makes a missing or non-numeric version read as -1, which never equals
    // FormatVersion.
    if (o.value(QStringLiteral("version")).toInt(-1) != FormatVersion) {
        fail(why, text("草稿文件的版本不认识"));
        return std::nullopt;
    }
    // All seven fields must be present and strings before any is read; a number or null where text
    // belongs ends the decode here, naming the field.
    const char *const names[] = {"database", "document", "title", "categoryId", "categoryName", "body", "written"};
    for (const char *name : names) {
        if (!o.value(QLatin1String(name)).isString()) {
            fail(why, text("草稿文件缺少“%1”或它不是文字").arg(QLatin1String(name)));
            return std::nullopt;
        }
    }
    Draft d;
    d.database = o.value(QStringLiteral("database")).toString();
    const QString document = o.value(QStringLiteral("document")).toString();
    d.title = o.value(QStringLiteral("title")).toString();
    d.typeId = o.value(QStringLiteral("categoryId")).toString();
    d.typeName = o.value(QStringLiteral("categoryName")).toString();
    d.body = o.value(QStringLiteral("body")).toString();
    d.written = QDateTime::fromString(o.value(QStringLiteral("written")).toString(), Qt::ISODateWithMs);
    if (d.database.isEmpty()) {
        fail(why, text("草稿文件没有写明数据库"));
        return std::nullopt;
    }
    // Example: "42" gives documentId "42", "new" gives an empty id, and "4a" or "" is refused.
    if (document != NewDocument && !isDecimal(document)) {
        fail(why, text("草稿文件里的文档编号不对"));
        return std::nullopt;
    }
    d.documentId = document == NewDocument ? QString() : document;
    // An empty category id is allowed; any other must be digits, like the document id.
    if (!d.typeId.isEmpty() && !isDecimal(d.typeId)) {
        fail(why, text("草稿文件里的类别编号不对"));
        return std::nullopt;
    }
    if (d.body.size() > MaxBodyChars || d.title.size() > MaxTitleChars || d.typeName.size() > MaxTitleChars) {
        fail(why, text("草稿文件里的标题或正文太长"));
        return std::nullopt;
    }
    // A time text that does not parse gives an invalid QDateTime, which is refused here.
    if (!d.written.isValid()) {
        fail(why, text("草稿文件里的时间不对"));
        return std::nullopt;
    }
    d.written = d.written.toUTC();
    return d;
}

bool DraftFolder::write(const QString &file, const Draft &draft, QString *why) const
{
    // The folder and any missing folders above it are made 0700 first.
    if (!makePrivateFolder(path_))
        return fail(why, text("无法创建草稿文件夹 %1").arg(QDir::toNativeSeparators(path_)));
    // The folder made by an earlier version, or by hand, is made private too.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray bytes = encode(draft);
    // Held to the end of the function, so QSaveFile's temporary file is created under umask 077,
    // and other OwnerOnlyCreation users wait until it is done.
    OwnerOnlyCreation ownerOnly;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fail(why, out.errorString());
    // The open descriptor also gets 0600, whatever umask was in force.
    makeOwnerOnly(int(out.handle()));
    // The reason is taken before cancelWriting; cancelling drops the temporary file, so the old
    // draft file stays as it was.
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return fail(why, reason);
    }
    // The target is replaced only at commit, so a failure here also leaves the old file.
    if (!out.commit())
        return fail(why, out.errorString());
    return true;
}

std::optional<Draft> DraftFolder::read(const QString &file, QString *why, qint64 maxBytes)
{
    const QFileInfo info(file);
    // A symlink, or anything that is not a regular file, is refused before it is opened.
    if (info.isSymLink() || !info.isFile()) {
        fail(why, text("不是普通文件"));
        return std::nullopt;
    }
    if (info.size() > maxBytes) {
        fail(why, text("草稿文件太大（%1 字节）").arg(info.size()));
        return std::nullopt;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        fail(why, in.errorString());
        return std::nullopt;
    }
    // Read no more than the bound, even when the file grew meanwhile.
    const QByteArray bytes = in.read(maxBytes + 1);
    // Example: with maxBytes at 40 MiB, up to 40 MiB + 1 bytes are read; getting that extra byte
    // means the file grew past the bound after the size check.
    if (bytes.size() > maxBytes) {
        fail(why, text("草稿文件太大（%1 字节）").arg(bytes.size()));
        return std::nullopt;
    }
    // An empty file gets its own reason instead of a JSON parse error.
    if (bytes.isEmpty()) {
        fail(why, text("草稿文件是空的"));
        return std::nullopt;
    }
    return decode(bytes, why);
}

DraftFolder::Listing DraftFolder::list(const QString &database) const
{
    Listing listing;
    const QDir dir(path_);
    // System and Hidden list entries that Files alone would leave out, so read reports them as
    // skipped rather than passing over them.
    const QFileInfoList files = dir.entryInfoList({FilePrefix + QLatin1Char('*') + FileSuffix},
                                                  QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo &f : files) {
        QString why;
        const std::optional<Draft> d = read(f.filePath(), &why);
        // A damaged file is listed whatever the database, since its database cannot be read; with
        // database empty, every readable draft is kept.
        if (!d)
            listing.skipped.append({f.filePath(), why});
        else if (database.isEmpty() || sameDatabase(d->database, database))
            listing.drafts.append({f.filePath(), *d});
    }
    // stable_sort keeps the name order from entryInfoList for drafts with the same written time.
    std::stable_sort(listing.drafts.begin(), listing.drafts.end(),
                     [](const Found &a, const Found &b) { return a.draft.written < b.draft.written; });
    return listing;
}

bool DraftFolder::sameDatabase(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const auto canonical = [](const QString &p) {
        const QFileInfo info(p);
        const QString c = info.canonicalFilePath();
        // canonicalFilePath resolves links but is empty for a path that does not exist; the
        // cleaned absolute path is compared then, so /a/x/../kb.fdb still equals /a/kb.fdb.
        return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
    };
    // A name on a server ("host:path") is compared as written.
    if (!QDir::isAbsolutePath(a) || !QDir::isAbsolutePath(b))
        return false;
    return canonical(a) == canonical(b);
}

// A file that is already gone counts as removed, so removing the same draft twice is not a
// failure.
bool DraftFolder::remove(const QString &file) { return QFile::remove(file) || !QFileInfo::exists(file); }

} // namespace mv

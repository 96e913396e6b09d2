// Draft files of unsaved editor work: what is written reads back the same,
// private and whole; a damaged or crafted file is skipped with a reason and
// never taken for a draft; the listing keeps to one database.
#include "files/drafts.h"

#include "filemode.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using mv::Draft;
using mv::DraftFolder;

// Lets Draft be a QTest data column read back by QFETCH.
Q_DECLARE_METATYPE(mv::Draft)

namespace {

// The database path is a plain string and is never opened by these tests. The title holds quotes,
// a backslash and markup, and the body holds a script element, a newline and other odd characters,
// so encoding must carry them all through unchanged. The time includes milliseconds, which the
// round trip must keep.
Draft sample(const QString &database = QStringLiteral("/data/kb.fdb"))
{
    Draft d;
    d.database = database;
    d.documentId = QStringLiteral("17");
    d.title = QStringLiteral("读书笔记 \"引号\" \\ <b>");
    d.typeId = QStringLiteral("14");
    d.typeName = QStringLiteral("读书笔记");
    d.body = QStringLiteral("<body><p>第一段\n</p><script>alert(1)</script>\u0000𠀀</body>");
    d.written = QDateTime(QDate(2026, 12, 13), QTime(22, 10, 17, 123), Qt::UTC);
    return d;
}

// A failed QVERIFY or QCOMPARE here returns from this helper only, not from the test that called
// it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A valid draft's JSON with one member replaced (or removed when value is
// undefined).
QByteArray withMember(const QString &name, const QJsonValue &value)
{
    // Starts from the encoding of a good sample, so only the named member differs from a file that
    // reads back fine.
    QJsonObject o = QJsonDocument::fromJson(DraftFolder::encode(sample())).object();
    // QJsonValue::Undefined is used as the signal to drop the member entirely.
    if (value.isUndefined())
        o.remove(name);
    else
        o.insert(name, value);
    return QJsonDocument(o).toJson();
}

} // namespace

class TestDrafts : public QObject
{
    Q_OBJECT
private slots:
    void roundTripIsWholeAndPrivate_data();
    void roundTripIsWholeAndPrivate();
    void damagedFileIsSkippedWithReason_data();
    void damagedFileIsSkippedWithReason();
    void listingKeepsToOneDatabaseOldestFirst();
    void unwritableFolderSaysSo();
};

void TestDrafts::roundTripIsWholeAndPrivate_data()
{
    QTest::addColumn<Draft>("draft");
    QTest::newRow("stored document, markup and odd characters") << sample();
    Draft fresh = sample();
    // An empty document id, title and body must also survive the round trip, and isNew() must
    // agree after reading.
    fresh.documentId.clear();
    fresh.title.clear();
    fresh.body.clear();
    QTest::newRow("new document, empty") << fresh;
    Draft large = sample();
    // Exactly MaxBodyChars characters, the most that is accepted. The "body too long" row uses one
    // more.
    large.body = QString(DraftFolder::MaxBodyChars, QChar(0x4e2d));
    QTest::newRow("largest body, all Chinese") << large;
}

void TestDrafts::roundTripIsWholeAndPrivate()
{
    QFETCH(Draft, draft);
    QTemporaryDir dir;
    // Under the usual umask the folder and file would be readable by all.
    mvtest::Umask umask(022);
    // Neither "data" nor "drafts" exists yet, so the first write must create the folder.
    const DraftFolder folder(dir.filePath(QStringLiteral("data/drafts")));
    const QString file = folder.newFile();
    QString why;
    // Written to the same file first, so the second write replaces an existing draft.
    Draft older = sample();
    older.title = QStringLiteral("older");
    QVERIFY2(folder.write(file, older, &why), qPrintable(why));
    QVERIFY2(folder.write(file, draft, &why), qPrintable(why));

    const std::optional<Draft> back = DraftFolder::read(file, &why);
    QVERIFY2(back, qPrintable(why));
    // sameWork compares the content; the write time is checked on its own just below.
    QVERIFY(back->sameWork(draft));
    QCOMPARE(back->written, draft.written);
    QCOMPARE(back->isNew(), draft.isNew());
    // 0700 and 0600 despite umask 022, which would otherwise give 0755 and 0644.
    QCOMPARE(mvtest::modeOf(folder.path()), QStringLiteral("0700"));
    QCOMPARE(mvtest::modeOf(file), QStringLiteral("0600"));
    // Replaced as a whole: no second file and no temporary one left.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
    QVERIFY(DraftFolder::remove(file));
    QVERIFY(!QFileInfo::exists(file));
}

void TestDrafts::damagedFileIsSkippedWithReason_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize"); // a file of this size instead, when not 0
    const QByteArray good = DraftFolder::encode(sample());
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("truncated") << good.left(good.size() / 2) << qint64(0);
    QTest::newRow("not JSON") << QByteArray("<html>draft</html>") << qint64(0);
    // The size 5 is given explicitly because the literal starts with a NUL byte.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\"", 5) << qint64(0);
    QTest::newRow("array") << QByteArray("[1,2,3]") << qint64(0);
    QTest::newRow("another format") << withMember("format", "other") << qint64(0);
    QTest::newRow("newer version") << withMember("version", 2) << qint64(0);
    QTest::newRow("body a number") << withMember("body", 5) << qint64(0);
    QTest::newRow("title an object") << withMember("title", QJsonObject{{"a", 1}}) << qint64(0);
    QTest::newRow("title missing") << withMember("title", QJsonValue::Undefined) << qint64(0);
    QTest::newRow("no database") << withMember("database", "") << qint64(0);
    // Document ids must be plain non-negative numbers; statement text and "-3" are both refused.
    QTest::newRow("id with statement text") << withMember("document", "1 or 1=1") << qint64(0);
    QTest::newRow("negative id") << withMember("document", "-3") << qint64(0);
    QTest::newRow("category id not a number") << withMember("categoryId", "x") << qint64(0);
    QTest::newRow("time not a time") << withMember("written", "yesterday") << qint64(0);
    QTest::newRow("body too long") << withMember("body", QString(DraftFolder::MaxBodyChars + 1, QLatin1Char('a')))
                                   << qint64(0);
    // The bytes are empty and the file is then resized past MaxFileBytes, so no large buffer is
    // ever built.
    QTest::newRow("huge") << QByteArray() << DraftFolder::MaxFileBytes + 1;
}

void TestDrafts::damagedFileIsSkippedWithReason()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QTemporaryDir dir;
    const DraftFolder folder(dir.path());
    // Named like a draft so that list() reads it, unlike notes.txt in the listing test.
    const QString bad = dir.filePath(QStringLiteral("draft-bad.json"));
    writeBytes(bad, bytes);
    if (sparseSize) {
        QFile f(bad);
        QVERIFY(f.resize(sparseSize));
    }
    const QString good = folder.newFile();
    // A good draft beside the bad one, so the listing must hold exactly one of each.
    QVERIFY(folder.write(good, sample()));

    QString why;
    QVERIFY(!DraftFolder::read(bad, &why));
    QVERIFY(!why.isEmpty());
    const DraftFolder::Listing listing = folder.list();
    QCOMPARE(listing.drafts.size(), 1);
    QCOMPARE(listing.drafts.first().file, good);
    QCOMPARE(listing.skipped.size(), 1);
    QCOMPARE(listing.skipped.first().file, bad);
    // The listing gives the same reason that a direct read gave.
    QCOMPARE(listing.skipped.first().why, why);
}

void TestDrafts::listingKeepsToOneDatabaseOldestFirst()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("kb")));
    const QString database = dir.filePath(QStringLiteral("kb/kb.fdb"));
    writeBytes(database, "x");
    // "link" is a symbolic link to the kb folder, so one database can be named by several paths.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("kb")), dir.filePath(QStringLiteral("link"))));
    const DraftFolder folder(dir.filePath(QStringLiteral("drafts")));

    Draft late = sample(database);
    late.written = late.written.addSecs(60);
    // Both "early" and "viaLink" name kb/kb.fdb through the link. early keeps the sample time,
    // late is 60 seconds later and viaLink 120 seconds later, so oldest first gives early, late,
    // viaLink.
    Draft early = sample(dir.filePath(QStringLiteral("link/../kb/kb.fdb")));
    Draft viaLink = sample(dir.filePath(QStringLiteral("link/kb.fdb")));
    viaLink.written = late.written.addSecs(60);
    const Draft other = sample(dir.filePath(QStringLiteral("kb/other.fdb")));
    // Not a local file path. Listing with this exact string finds only this draft.
    const Draft server = sample(QStringLiteral("server:/kb/kb.fdb"));
    for (const Draft &d : {late, early, viaLink, other, server})
        QVERIFY(folder.write(folder.newFile(), d));
    // Not a draft's name: not read at all.
    writeBytes(dir.filePath(QStringLiteral("drafts/notes.txt")), "garbage");

    const DraftFolder::Listing mine = folder.list(database);
    QCOMPARE(mine.drafts.size(), 3);
    QCOMPARE(mine.drafts[0].draft.database, early.database);
    QCOMPARE(mine.drafts[1].draft.database, late.database);
    QCOMPARE(mine.drafts[2].draft.database, viaLink.database);
    // notes.txt is neither a draft nor skipped, since it was never read.
    QVERIFY(mine.skipped.isEmpty());
    QCOMPARE(folder.list(QStringLiteral("server:/kb/kb.fdb")).drafts.size(), 1);
    // With no database given, all five drafts are listed.
    QCOMPARE(folder.list().drafts.size(), 5);
}

void TestDrafts::unwritableFolderSaysSo()
{
    QTemporaryDir dir;
    // A file where the folder would be.
    writeBytes(dir.filePath(QStringLiteral("drafts")), "x");
    const DraftFolder folder(dir.filePath(QStringLiteral("drafts")));
    QString why;
    // The folder cannot be made where a file stands, so write fails and must give a reason.
    QVERIFY(!folder.write(folder.newFile(), sample(), &why));
    QVERIFY(!why.isEmpty());
}

QTEST_GUILESS_MAIN(TestDrafts)
#include "tst_drafts.moc"

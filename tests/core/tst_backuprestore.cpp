// Bringing back a backup from inside the program: the whole backup beside
// the database, or one document of it through the store; a backup that
// cannot be restored changes nothing.

#include "backup/backup.h"
#include "backup/backuprestore.h"
#include "db/fbsql.h"
#include "store/UnitDM.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each row is compared as id|title|typeid|content, the form the expected rows below are written
// in.
const QString Documents = QStringLiteral("select id, title, typeid, content from documents order by id");

// Categories 1 我的资料, 2 工作, 3 家庭; documents 5 (in 2) and 6 (in 3).
void fill(mvtest::TestDb &db)
{
    // Category 1 comes with the test database, so only 2 and 3 are added. DATE is quoted because
    // it is a reserved word in the engine's SQL.
    db.exec({QStringLiteral("insert into type values (2, 1, '工作')"),
             QStringLiteral("insert into type values (3, 1, '家庭')"),
             QStringLiteral("insert into documents(id,title,content,typeid,\"DATE\") "
                            "values (5, '计划', '<p>第一季度的计划</p>', 2, '2026-01-02')"),
             QStringLiteral("insert into documents(id,title,content,typeid,\"DATE\") "
                            "values (6, '笔记', '<p>笔记</p>', 3, '2026-01-03')")});
}

// Keeps one line for each notice the store sends, so a test can compare exactly what it heard. The
// deletion of a category's documents is heard but not kept.
class Recorder : public mv::StoreListener
{
public:
    QStringList heard;
    void documentWritten(const QString &id) override { heard << "written " + id; }
    void documentDeleted(const QString &id) override { heard << "deleted " + id; }
    void categoryDocumentsDeleted(const QStringList &) override {}
};

// Points the temporary folder of the process at a folder of the test's
// own while it lives, so that the restores' folders left there can be seen.
class OwnTemp
{
public:
    // dir_ is declared before old_, so it already exists when its path is read here. The old value
    // is put back before dir_ goes, so the folder is removed only after TMPDIR no longer names it.
    OwnTemp() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toLocal8Bit()); }
    ~OwnTemp() { qputenv("TMPDIR", old_); }
    QStringList left() const
    {
        // Any kind of entry, hidden ones too, so that whatever a restore leaves behind is counted.
        return QDir(dir_.path()).entryList({QStringLiteral("mvlab-restore-*")}, QDir::AllEntries | QDir::Hidden);
    }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

} // namespace

// Brings back a whole backup or one document from it, and checks that a restore that fails or is
// cancelled leaves the folder, the rows and the temporary folder as they were.
class TestBackupRestore : public QObject
{
    Q_OBJECT
private slots:
    void singleDocumentBroughtBack_data();
    void singleDocumentBroughtBack();
    void backupListsItsDocumentsAndGoesAway();
    void wholeBackupRestoredBeside();
    void unrestorableBackupChangesNothing_data();
    void unrestorableBackupChangesNothing();
};

// Each row gives what is done after the backup, the category asked for if the document has to be
// made anew, whether it still exists (so the restore updates it), and the rows expected
// afterwards.
void TestBackupRestore::singleDocumentBroughtBack_data()
{
    QTest::addColumn<QStringList>("since"); // what happened after the backup
    QTest::addColumn<QString>("fallback"); // the caller's category for a new one
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QStringList>("rows");

    const QString six = QStringLiteral("6|笔记|3|<p>笔记</p>");
    QTest::newRow("changed since: its old title and content back")
        << QStringList{"update documents set title='改过', content='<p>改过的</p>', typeid=3 where id=5"} << QString()
        << true << QStringList{"5|计划|2|<p>第一季度的计划</p>", six};
    // The document still exists but its old category does not: it keeps its present category 3
    // rather than moving.
    QTest::newRow("changed, its old category gone: stays where it is")
        << QStringList{"update documents set title='改过', typeid=3 where id=5", "delete from type where id=2"}
        << QString() << true << QStringList{"5|计划|3|<p>第一季度的计划</p>", six};
    QTest::newRow("deleted since: new under its old id") << QStringList{"delete from documents where id=5"} << QString()
                                                         << false << QStringList{"5|计划|2|<p>第一季度的计划</p>", six};
    // With no category given, a document whose category is gone lands in category 1, the first
    // one.
    QTest::newRow("deleted with its category: the first category")
        << QStringList{"delete from documents where id=5", "delete from type where id=2"} << QString() << false
        << QStringList{"5|计划|1|<p>第一季度的计划</p>", six};
    QTest::newRow("deleted with its category: the caller's category")
        << QStringList{"delete from documents where id=5", "delete from type where id=2"} << QStringLiteral("3")
        << false << QStringList{"5|计划|3|<p>第一季度的计划</p>", six};
}

// The backup is taken after fill and before the row's statements, so it holds document 5 as it was
// first written.
void TestBackupRestore::singleDocumentBroughtBack()
{
    QFETCH(QStringList, since);
    QFETCH(QString, fallback);
    QFETCH(bool, updated);
    QFETCH(QStringList, rows);
    mvtest::TestDb db;
    fill(db);
    const QString backup = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    db.exec(since);

    TmvlabDm dm(db.path());
    Recorder recorder;
    dm.store().addListener(&recorder);
    mv::RestoredBackup restored(backup);
    const std::optional<mv::StoredDocument> doc = restored.document(QStringLiteral("5"));
    QVERIFY(doc);
    // Whether the document exists now is what decides, before the restore, between an update and a
    // new document.
    QCOMPARE(mv::documentExists(dm, doc->id), updated);
    const mv::DocumentRestoreResult result = mv::restoreDocument(dm, *doc, fallback);
    QCOMPARE(result.id, QStringLiteral("5"));
    QCOMPARE(result.updated, updated);
    QCOMPARE(db.rows(Documents), rows);
    // Through the store: the index and the list hear of it.
    QCOMPARE(recorder.heard, QStringList{"written 5"});
    // The recorder is declared after dm, so it goes first; taking it off the store here keeps the
    // store from calling a listener that is gone.
    dm.store().removeListener(&recorder);
}

void TestBackupRestore::backupListsItsDocumentsAndGoesAway()
{
    mvtest::TestDb db;
    fill(db);
    const QString backup = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    OwnTemp temp;
    QString folder;
    {
        mv::RestoredBackup restored(backup);
        folder = QFileInfo(restored.path()).absolutePath();
        // While a RestoredBackup lives it holds exactly one mvlab-restore- folder in the temporary
        // folder.
        QCOMPARE(temp.left().size(), 1);
        QStringList listed;
        for (const mv::BackupDocument &d : restored.documents())
            listed << QStringList{d.id, d.title, d.date, d.typeId, d.category}.join(QLatin1Char('|'));
        // The expected order puts 6 ahead of 5. Each line also carries the category's name, read
        // from the backup's own categories.
        QCOMPARE(listed, (QStringList{"6|笔记|2026-01-03|3|家庭", "5|计划|2026-01-02|2|工作"}));
        QVERIFY(!restored.document(QStringLiteral("9")));
        // The folder holds every document of the backup, so group and others may not read it.
        QVERIFY((QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup)) == 0);
    }
    // Leaving the scope removes the folder and everything in it.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(temp.left(), QStringList());
}

void TestBackupRestore::wholeBackupRestoredBeside()
{
    mvtest::TestDb db;
    fill(db);
    const QString backup = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    db.exec({QStringLiteral("delete from documents")});
    TmvlabDm open(db.path()); // the program runs meanwhile
    // Two restores of the same backup with the program open make two different new files beside
    // the database; neither touches the database itself.
    const QString first = mv::restoreWholeBackup(backup, db.path());
    const QString second = mv::restoreWholeBackup(backup, db.path());
    QVERIFY(first != second);
    for (const QString &made : {first, second}) {
        QCOMPARE(QFileInfo(made).absolutePath(), QFileInfo(db.path()).absolutePath());
        QVERIFY2(QFileInfo(made).fileName().startsWith(QLatin1String("mvlabnew-restored-")), qPrintable(made));
        QCOMPARE(mvtest::rowsOf(made, Documents).size(), 2);
    }
    // The documents were deleted after the backup, and the database stays empty: the restores went
    // only into the new files.
    QCOMPARE(db.rows(Documents), QStringList());
}

void TestBackupRestore::unrestorableBackupChangesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("whole");
    // Three faults, each tried with a whole restore and with a single-document one: six rows.
    for (const char *fault : {"damaged", "foreign code", "cancelled"}) {
        QTest::addRow("%s, whole", fault) << QString::fromLatin1(fault) << true;
        QTest::addRow("%s, one document", fault) << QString::fromLatin1(fault) << false;
    }
}

void TestBackupRestore::unrestorableBackupChangesNothing()
{
    QFETCH(QString, fault);
    QFETCH(bool, whole);
    mvtest::TestDb db;
    fill(db);
    OwnTemp temp;
    QString backup = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    std::atomic_bool cancel{false};
    if (fault == QLatin1String("damaged")) {
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write(QByteArray(int(f.size() / 4), char(0x5a)));
    } else if (fault == QLatin1String("foreign code")) {
        mvtest::TestDb other;
        fill(other);
        // The engine upper-cases an unquoted name, so the message is expected to name the trigger
        // as LEAK.
        other.exec({QStringLiteral("create trigger leak for documents after insert as begin end")});
        backup = mv::backupDatabase(other.path(), db.dir() + QStringLiteral("/elsewhere"));
    } else {
        // Set before the call, so the restore is cancelled from its start.
        cancel = true;
    }
    TmvlabDm dm(db.path());
    const QStringList rows = db.rows(Documents);
    const QStringList files = mvtest::folderSnapshot(db.dir());
    // Either kind of restore must throw here; getting past it fails the test.
    try {
        if (whole)
            mv::restoreWholeBackup(backup, db.path(), &cancel);
        else
            mv::RestoredBackup restored(backup, &cancel);
        QFAIL("restored");
    } catch (const mv::RestoreCancelled &) {
        QCOMPARE(fault, QStringLiteral("cancelled"));
    } catch (const mv::db::DbError &e) {
        QVERIFY2(fault != QLatin1String("cancelled"), qPrintable(e.message()));
        // Names the backup, and for foreign code what was found.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(backup)), qPrintable(e.message()));
        if (fault == QLatin1String("foreign code"))
            QVERIFY2(e.message().contains(QLatin1String("LEAK")), qPrintable(e.message()));
    }
    // Nothing new beside the database, its rows unchanged and no restore folder left in the
    // temporary folder, whichever fault stopped the restore.
    QCOMPARE(mvtest::folderSnapshot(db.dir()), files);
    QCOMPARE(db.rows(Documents), rows);
    QCOMPARE(temp.left(), QStringList());
}

QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"

// The window that restores from a backup, driven as a user would: the
// backups newest first, a whole restore beside the database, one document
// picked from a filtered list and put back, and failures that say so and
// change nothing.

#include "backup/backup.h"
#include "backuprestorewindow.h"
#include "dialogs.h"
#include "mvapplication.h"
#include "store/UnitDM.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Ordered by id so row lists from the live database, a backup or a restored copy compare in a
// stable order; title, content and type are all included so any change to a document shows.
const QString Documents = QStringLiteral("select id, title, typeid, content from documents order by id");

// Adds type 2 and two documents in different types, so the document list has two entries and the
// filter has something to hide.
void fill(mvtest::TestDb &db)
{
    db.exec({QStringLiteral("insert into type values (2, 1, '工作')"),
             QStringLiteral("insert into documents(id,title,content,typeid) values (5, '计划', '<p>计划</p>', 2)"),
             QStringLiteral("insert into documents(id,title,content,typeid) values (6, '笔记', '<p>笔记</p>', 1)")});
}

// Returns the id column of the top-level items that are not hidden, in list order; the filter
// hides items rather than removing them.
QStringList visibleIds(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!list->topLevelItem(i)->isHidden())
            out << list->topLevelItem(i)->text(0);
    return out;
}

// Names of files beside the database matching mvlabnew-restored-*; a whole restore must add
// exactly one, and a failed or cancelled one none.
QStringList restoredBeside(const mvtest::TestDb &db)
{
    return QDir(db.dir()).entryList({QStringLiteral("mvlabnew-restored-*")}, QDir::Files);
}

} // namespace

class TestBackupRestoreWindow : public QObject
{
    Q_OBJECT
private slots:
    void oneDocumentPickedAndPutBack_data();
    void oneDocumentPickedAndPutBack();
    void wholeBackupRestoredBeside();
    void failureOrCancelShowsNoSuccess_data();
    void failureOrCancelShowsNoSuccess();
};

// Two cases for document 5 after the backup: changed, where the question offers to overwrite it,
// or deleted, where it is put back as a new document under id 5. `done` is the last recorded line.
void TestBackupRestoreWindow::oneDocumentPickedAndPutBack_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("done");
    QTest::newRow("changed since") << "update documents set title='改过', content='<p>新</p>' where id=5"
                                   << "覆盖当前文档"
                                   << "info||已用备份里的版本覆盖文档“计划”。";
    QTest::newRow("deleted since") << "delete from documents where id=5"
                                   << "作为新文档"
                                   << "info||已把文档“计划”作为新文档放回（编号 5）。";
}

void TestBackupRestoreWindow::oneDocumentPickedAndPutBack()
{
    QFETCH(QString, since);
    QFETCH(QString, caption);
    QFETCH(QString, done);
    mvtest::TestDb db;
    fill(db);
    // Nothing changes between the two backups, so `before` matches both of them.
    const QString older = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    const QStringList before = db.rows(Documents);
    const QString newer = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    db.exec({since});

    TmvlabDm dm(db.path());
    mv::DialogRecorder boxes;
    mv::BackupRestoreWindow w(dm, db.path());
    w.show();
    // Newest first: the default choice is the newer backup, and the second entry names the older
    // file.
    QCOMPARE(w.Backups->count(), 2);
    QCOMPARE(w.chosenBackup(), newer);
    QVERIFY(w.Backups->item(1)->text().contains(QFileInfo(older).fileName()));

    QSignalSpy ended(&w, &mv::BackupRestoreWindow::restoreEnded);
    w.RestoreOne->click();
    // The window answers while the backup is restored.
    QVERIFY(w.findChild<QProgressDialog *>());
    QVERIFY(ended.wait(60000));
    auto *list = w.findChild<mv::BackupDocumentsWindow *>();
    QVERIFY(list);
    // Document 6 is listed before document 5.
    QCOMPARE(visibleIds(list->Documents), (QStringList{"6", "5"}));
    list->Filter->setText(QStringLiteral("计划"));
    QCOMPARE(visibleIds(list->Documents), QStringList{"5"});
    // Index 1 counts hidden items too: it is document 5, the only one left visible by the filter.
    list->Documents->setCurrentItem(list->Documents->topLevelItem(1));
    list->RestoreChosen->click();
    // Two boxes: first the question, whose caption depends on the case, then the result message
    // checked below.
    QCOMPARE(boxes.boxes().size(), 2);
    QCOMPARE(boxes.boxes().first().caption, caption);
    QCOMPARE(boxes.lines().last(), done);
    // The rows match the backup again, so document 5's title, content and type are all restored.
    QCOMPARE(db.rows(Documents), before);
    // The temporary copy goes with the list.
    list->close();
    // Polled rather than checked once, since the window may be removed only after `close()`
    // returns.
    QTRY_VERIFY(!w.findChild<mv::BackupDocumentsWindow *>());
}

void TestBackupRestoreWindow::wholeBackupRestoredBeside()
{
    mvtest::TestDb db;
    fill(db);
    mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    TmvlabDm dm(db.path());
    mv::DialogRecorder boxes;
    mv::BackupRestoreWindow w(dm, db.path());
    QSignalSpy ended(&w, &mv::BackupRestoreWindow::restoreEnded);
    // Asked first: no means nothing happens.
    boxes.answerNext(false);
    w.RestoreWhole->click();
    QCOMPARE(ended.size(), 0);
    QCOMPARE(restoredBeside(db), QStringList());

    w.RestoreWhole->click();
    QVERIFY(ended.wait(60000));
    const QStringList made = restoredBeside(db);
    QCOMPARE(made.size(), 1);
    // Three lines in all, the last an info message.
    QCOMPARE(boxes.lines().size(), 3);
    QVERIFY2(boxes.lines().last().startsWith(QLatin1String("info|")), qPrintable(boxes.lines().last()));
    // The message gives the new file's full path with native separators, and also the text
    // --database.
    QVERIFY(boxes.lines().last().contains(QDir::toNativeSeparators(QDir(db.dir()).filePath(made.first()))));
    QVERIFY(boxes.lines().last().contains(QLatin1String("--database")));
    // The restored file holds the same rows as the live database, which has not changed since the
    // backup.
    QCOMPARE(mvtest::rowsOf(QDir(db.dir()).filePath(made.first()), Documents), db.rows(Documents));
}

void TestBackupRestoreWindow::failureOrCancelShowsNoSuccess_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("whole");
    // Each of the two failures crossed with each of the two restore buttons.
    QTest::newRow("damaged, whole") << false << true;
    QTest::newRow("damaged, one document") << false << false;
    QTest::newRow("cancelled, whole") << true << true;
    QTest::newRow("cancelled, one document") << true << false;
}

void TestBackupRestoreWindow::failureOrCancelShowsNoSuccess()
{
    QFETCH(bool, cancel);
    QFETCH(bool, whole);
    mvtest::TestDb db;
    fill(db);
    const QString backup = mv::backupDatabase(db.path(), mv::backupFolderFor(db.path()));
    if (!cancel) {
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A quarter of the file from its middle is overwritten with 0x5a bytes. For a 40000-byte
        // file, 10000 bytes are written at offset 20000 and the size stays 40000.
        f.seek(f.size() / 2);
        f.write(QByteArray(int(f.size() / 4), char(0x5a)));
    }
    TmvlabDm dm(db.path());
    const QStringList rows = db.rows(Documents);
    mv::DialogRecorder boxes;
    mv::BackupRestoreWindow w(dm, db.path());
    w.show();
    QSignalSpy ended(&w, &mv::BackupRestoreWindow::restoreEnded);
    (whole ? w.RestoreWhole : w.RestoreOne)->click();
    if (cancel) {
        // The progress dialog's button stops the restore. restoreEnded must already have fired
        // without waiting, and the 300 ms wait that follows lets any late result arrive.
        auto *progress = w.findChild<QProgressDialog *>();
        QVERIFY(progress);
        QPushButton *stop = progress->findChild<QPushButton *>();
        QVERIFY(stop);
        stop->click();
        QCOMPARE(ended.size(), 1);
        QTest::qWait(300); // a late result shows nothing
    } else {
        QVERIFY(ended.wait(60000));
    }
    // Only info and error lines count, so questions asked along the way are ignored.
    const QStringList shown = boxes.lines().filter(QRegularExpression(QStringLiteral("^(info|error)")));
    if (cancel) {
        QCOMPARE(shown, QStringList());
    } else {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QLatin1String("error|")), qPrintable(shown.first()));
        // The single error names the damaged backup file.
        QVERIFY2(shown.first().contains(QFileInfo(backup).fileName()), qPrintable(shown.first()));
    }
    // Whatever failed, no document list is left open, no restored file exists, the live rows are
    // unchanged and the buttons work again.
    QVERIFY(!w.findChild<mv::BackupDocumentsWindow *>());
    QCOMPARE(restoredBeside(db), QStringList());
    QCOMPARE(db.rows(Documents), rows);
    QVERIFY(w.RestoreOne->isEnabled());
}

int main(int argc, char **argv)
{
    // Tests run under the program's own application object.
    mv::Application app(argc, argv);
    TestBackupRestoreWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_backuprestorewindow.moc"

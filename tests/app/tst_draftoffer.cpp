// The start-up offer of drafts left by an earlier run: each draft of this
// database asked about once, opened, left for later, or thrown away only
// after a second question; other databases' drafts untouched, and damaged
// draft files named with their reason and left where they are.
#include "draftoffer.h"

#include "dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestDraftOffer : public QObject
{
    Q_OBJECT
private slots:
    void eachDraftOpenedLeftOrThrownAway_data();
    void eachDraftOpenedLeftOrThrownAway();
    void offerAsShown();
};

// Answers are used in order: Ok for the box about the damaged file, then for the draft's question
// Ok opens, Cancel leaves it, and Discard brings a second question where Ok deletes and Cancel
// keeps.
void TestDraftOffer::eachDraftOpenedLeftOrThrownAway_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("kinds");
    // The box kinds expected in order, taken from each recorded line.
    const QStringList two{"info", "draftquestion"};
    const QStringList three{"info", "draftquestion", "question"};
    QTest::newRow("open") << QList<int>{mv::Dialogs::Ok, mv::Dialogs::Ok} << true << true << two;
    QTest::newRow("later") << QList<int>{mv::Dialogs::Ok, mv::Dialogs::Cancel} << false << true << two;
    QTest::newRow("thrown away") << QList<int>{mv::Dialogs::Ok, mv::Dialogs::Discard, mv::Dialogs::Ok} << false << false
                                 << three;
    QTest::newRow("thrown away, then not")
        << QList<int>{mv::Dialogs::Ok, mv::Dialogs::Discard, mv::Dialogs::Cancel} << false << true << three;
}

void TestDraftOffer::eachDraftOpenedLeftOrThrownAway()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, opened);
    QFETCH(bool, kept);
    QFETCH(QStringList, kinds);
    QTemporaryDir dir;
    const mv::DraftFolder folder(dir.filePath(QStringLiteral("drafts")));
    mv::Draft mine;
    mine.database = dir.filePath(QStringLiteral("kb.fdb"));
    mine.title = QStringLiteral("没写完的文章");
    mine.body = QStringLiteral("<body>正文</body>");
    mine.written = QDateTime::currentDateTimeUtc();
    // A copy for another database: it must be neither offered nor removed.
    mv::Draft other = mine;
    other.database = dir.filePath(QStringLiteral("other.fdb"));
    const QString mineFile = folder.newFile();
    const QString otherFile = folder.newFile();
    QVERIFY(folder.write(mineFile, mine));
    QVERIFY(folder.write(otherFile, other));
    // A truncated file straight in the drafts folder, which has to be reported and left alone.
    const QString damaged = dir.filePath(QStringLiteral("drafts/draft-damaged.json"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"format\":\"mvlab-dr");
    }

    mv::DialogRecorder boxes;
    for (int a : answers)
        boxes.answerNext(mv::Dialogs::Answer(a));
    QStringList openedFiles;
    // The callback is reached only by opening; it checks the draft is the one for this database.
    const int offered = mv::offerDrafts(mine.database, folder, [&](const QString &file, const mv::Draft &d) {
        QVERIFY(d.sameWork(mine));
        openedFiles.append(file);
    });
    // Only the draft of this database counts; the other database's and the damaged one do not.
    QCOMPARE(offered, 1);
    QStringList shown;
    for (const QString &line : boxes.lines())
        shown.append(line.section(QLatin1Char('|'), 0, 0));
    QCOMPARE(shown, kinds);
    // The damaged file's box comes first, and the draft's question names its title.
    QVERIFY(boxes.boxes().at(0).text.contains(damaged));
    QVERIFY(boxes.boxes().at(1).text.contains(mine.title));
    QCOMPARE(openedFiles, opened ? QStringList{mineFile} : QStringList());
    QCOMPARE(QFile::exists(mineFile), kept);
    QVERIFY(QFile::exists(otherFile));
    QVERIFY(QFile::exists(damaged));
}

// With MV_SCREENSHOT_DIR set: the offer's box itself, saved there as a
// picture, then left for later.
void TestDraftOffer::offerAsShown()
{
    const QString pictures = qEnvironmentVariable("MV_SCREENSHOT_DIR");
    if (pictures.isEmpty())
        QSKIP("only with MV_SCREENSHOT_DIR");
    QTemporaryDir dir;
    const mv::DraftFolder folder(dir.filePath(QStringLiteral("drafts")));
    mv::Draft draft;
    draft.database = dir.filePath(QStringLiteral("kb.fdb"));
    draft.documentId = QStringLiteral("5");
    draft.title = QStringLiteral("读书笔记：没写完的一章");
    draft.body = QStringLiteral("<body>正文</body>");
    draft.written = QDateTime::currentDateTimeUtc();
    QVERIFY(folder.write(folder.newFile(), draft));
    bool shown = false;
    // Fires while offerDrafts() is in the modal box's own event loop; Escape then leaves the draft
    // for later.
    QTimer::singleShot(500, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            box->grab().save(pictures + QStringLiteral("/draft-offer.png"));
            shown = true;
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    mv::offerDrafts(draft.database, folder, [](const QString &, const mv::Draft &) {});
    // False when no modal box was active after 500 ms.
    QVERIFY(shown);
}

QTEST_MAIN(TestDraftOffer)
#include "tst_draftoffer.moc"

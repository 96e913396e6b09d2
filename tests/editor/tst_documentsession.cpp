// The editor's document without its window: what a save stores and where,
// against a database file of the test's own.

#include "store/UnitDM.h"
#include "documentsession.h"
#include "testdb.h"

#include <QtTest>

using mv::DocumentSession;
using mvtest::TestDb;

class TestDocumentSession : public QObject
{
    Q_OBJECT

    static void fill(TestDb &db)
    {
        db.exec({"insert into type values (4, 0, 'Other')",
                 "insert into documents(id,title,content,typeid) values (1, 'one', '<p>1</p>', 4)"});
    }

    static DocumentSession::Opening editing(const QString &id)
    {
        return DocumentSession::parseMode(id + QStringLiteral("-Edit-none"));
    }

private slots:
    // A save over a document saved elsewhere since it was loaded is refused
    // and stores nothing; saved as a new document instead, the later saves
    // of the same window go to that one and leave the first alone.
    void saveOverADocumentChangedElsewhere()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        DocumentSession mine(dm.store()), theirs(dm.store());
        mine.begin(editing("1"));
        theirs.begin(editing("1"));
        mine.load();
        theirs.load();

        QVERIFY(theirs.update(theirs.draft("theirs", "4", "<p>t</p>", true)));
        const DocumentSession::Draft draft = mine.draft("mine", "4", "<p>m</p>", true);
        QVERIFY(!mine.update(draft));
        QCOMPARE(db.rows("select id, title, content from documents order by id"), QStringList{"1|theirs|<p>t</p>"});

        mine.insert(draft);
        QCOMPARE(mine.documentId(), QStringLiteral("2"));
        QVERIFY(mine.update(mine.draft("mine again", "4", "<p>m2</p>", true)));
        QCOMPARE(db.rows("select id, title, content from documents order by id"),
                 (QStringList{"1|theirs|<p>t</p>", "2|mine again|<p>m2</p>"}));

        // Gone meanwhile: nothing is stored, and the window is told why.
        db.exec({"delete from documents where id = 2"});
        QVERIFY_THROWS_EXCEPTION(EEditorError, mine.update(mine.draft("late", "4", "<p>l</p>", true)));
        QCOMPARE(db.rows("select id, title from documents order by id"), QStringList{"1|theirs"});
    }

    // What the user did not change goes back as it was loaded, whatever the
    // surface now gives for it; a new document has nothing loaded to keep.
    void draftKeepsWhatWasNotEdited_data()
    {
        QTest::addColumn<bool>("startNew");
        QTest::addColumn<QString>("shownBody");
        QTest::addColumn<bool>("bodyEdited");
        QTest::addColumn<QString>("storedBody");
        QTest::newRow("unedited") << false << "<p>1</p>" << false << "<p>1</p>";
        QTest::newRow("unedited, surface writes it otherwise") << false << "<P>1</P>\r\n" << false << "<p>1</p>";
        QTest::newRow("edited") << false << "<p>2</p>" << true << "<p>2</p>";
        QTest::newRow("new document") << true << "<p>new</p>" << false << "<p>new</p>";
    }

    void draftKeepsWhatWasNotEdited()
    {
        QFETCH(bool, startNew);
        QFETCH(QString, shownBody);
        QFETCH(bool, bodyEdited);
        QFETCH(QString, storedBody);
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        DocumentSession session(dm.store());
        session.begin(editing("1"));
        session.load();
        if (startNew)
            session.startNew();
        const DocumentSession::Draft draft = session.draft("one", "4", shownBody, bodyEdited);
        QCOMPARE(draft.body.bytes(), storedBody.toUtf8());
        QCOMPARE(draft.title.bytes(), QByteArray("one"));
    }
};

QTEST_GUILESS_MAIN(TestDocumentSession)
#include "tst_documentsession.moc"

// The search index against the LIKE statement it replaces: the same
// documents in the same order for many random texts over a random corpus,
// before and after changes; kept in step with the program's changes, also
// those made while it is being built; and out of the way when it fails.

#include "store/UnitDM.h"
#include "store/documentstore.h"
#include "listing/documentquery.h"
#include "text/gbkcodec.h"
#include "search/indexfile.h"
#include "store/schema.h"
#include "search/searchindexer.h"
#include "filemode.h"
#include "failingstatements.h"
#include "testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

QStringList ids(const DocumentQuery &q)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.append(q.row(r).id);
    return out;
}

// Pieces of text chosen to meet every case of the byte match: markup and
// wildcards, characters whose second byte is a letter or "_", characters
// stored in four bytes, the single-byte euro sign.
QStringList pieces()
{
    QStringList p{QStringLiteral("<p>"),
                  QStringLiteral("</p>"),
                  QStringLiteral("<b>"),
                  QStringLiteral("\r\n"),
                  QStringLiteral("a"),
                  QStringLiteral("b"),
                  QStringLiteral("A"),
                  QStringLiteral("p"),
                  QStringLiteral(" "),
                  QStringLiteral("%"),
                  QStringLiteral("_"),
                  QStringLiteral("#"),
                  QStringLiteral("'"),
                  QStringLiteral("\\"),
                  QStringLiteral("\""),
                  QStringLiteral("0"),
                  QStringLiteral("5"),
                  QStringLiteral("中"),
                  QStringLiteral("文"),
                  QStringLiteral("数"),
                  QStringLiteral("据"),
                  QStringLiteral("的"),
                  QStringLiteral("€"),
                  QStringLiteral("😀"),
                  QString::fromUcs4(U"\U00020BB7")};
    for (const char *pair : {"\xB0\x41", "\xB0\x5F", "\x81\x40", "\xD6\x70", "\xB0\x61", "\xCE\x30"})
        p.append(mv::GbkCodec::decode(QByteArray(pair)));
    return p;
}

class Corpus
{
public:
    explicit Corpus(quint32 seed) : rng_(seed), pieces_(pieces()) {}

    QString text(int maxPieces)
    {
        QString s;
        const int n = int(rng_.bounded(maxPieces + 1));
        for (int i = 0; i < n; ++i)
            s += pieces_[int(rng_.bounded(pieces_.size()))];
        return s;
    }
    int below(int n) { return int(rng_.bounded(n)); }

    // Search texts: pieces, runs of pieces, parts of stored documents (also
    // cut in the middle of a character, so they straddle two).
    QStringList needles(const QList<QByteArray> &stored, int count)
    {
        QStringList out{QString(),           QStringLiteral("%"),  QStringLiteral("_"),   QStringLiteral("#"),
                        QStringLiteral("'"), QStringLiteral("\\"), QStringLiteral("<p>"), QStringLiteral("</p><p>")};
        out += pieces_;
        while (out.size() < count) {
            switch (below(3)) {
            case 0:
                out.append(text(4));
                break;
            default: {
                const QByteArray &doc = stored[below(int(stored.size()))];
                if (doc.isEmpty())
                    break;
                const int from = below(int(doc.size()));
                const QString t = mv::GbkCodec::decode(doc.mid(from, 1 + below(12)));
                if (!t.isEmpty())
                    out.append(t);
            }
            }
        }
        return out;
    }

private:
    QRandomGenerator rng_;
    QStringList pieces_;
};

// Inserts or updates a document with content given as stored bytes (which
// the store does not write), and tells the store's listeners as it would.
void writeDocument(TmvlabDm &dm, int id, int type, const QByteArray *content, bool update)
{
    dm.runUnit([&] {
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(
            update ? QStringLiteral("update documents set content=:content, typeid=:typeid where id=%1").arg(id)
                   : QStringLiteral("insert into documents(id,title,content,typeid) values(%1,:title,:content,:typeid)")
                         .arg(id));
        if (!update)
            q.setParam(QStringLiteral("title"), QStringLiteral("文档%1").arg(id));
        q.setParam(QStringLiteral("typeid"), QString::number(type));
        if (content)
            q.setParamBytes(QStringLiteral("content"), *content);
        else
            q.setParamNull(QStringLiteral("content"));
        q.execute();
    });
    for (DocumentListener *l : dm.store().listeners())
        l->documentWritten(QString::number(id));
}

void deleteDocument(TmvlabDm &dm, int id)
{
    dm.runUnit([&] {
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("delete from documents where id=%1").arg(id));
        q.execute();
    });
    for (DocumentListener *l : dm.store().listeners())
        l->documentDeleted(QString::number(id));
}

// Changes made by a writer the indexer does not hear of: the change log
// alone tells it.
void changeBehindItsBack(const QString &path, Corpus &corpus, const QList<QByteArray> &stored, int &nextId)
{
    TmvlabDm other(path);
    for (int i = 0; i < 20; ++i)
        writeDocument(other, nextId++, 1 + corpus.below(7), &stored[corpus.below(int(stored.size()))], false);
    for (int i = 0; i < 20; ++i) {
        const QByteArray content = mv::GbkCodec::encode(corpus.text(corpus.below(2) ? 400 : 10));
        writeDocument(other, 1 + corpus.below(nextId), 1 + corpus.below(7), &content, true);
    }
    for (int i = 0; i < 20; ++i)
        deleteDocument(other, 1 + corpus.below(nextId));
    // An id changed in place is a delete and an insert.
    other.runUnit([&] {
        mv::db::Query q(other.IBDatabaseMV);
        q.setSql(QStringLiteral("update documents set id=%1 where id=(select min(id) from documents)").arg(nextId++));
        q.execute();
    });
}

// A database of the schema before the change log: its two tables only.
void makeOlderDatabase(const QString &path)
{
    QStringList statements = mv::schemaStatements();
    statements.removeIf([](const QString &s) { return s.contains(QLatin1String("MV_")); });
    mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password, statements);
}

// Files this process maps whose names are gone (written over or removed).
QStringList replacedFilesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList out;
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("no /proc/self/maps")};
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.endsWith(" (deleted)") && line.contains(".search"))
            out.append(QString::fromLocal8Bit(line));
    return out;
}

bool waitReady(SearchIndexer &indexer)
{
    if (indexer.index())
        return true;
    QSignalSpy ready(&indexer, &SearchIndexer::ready);
    return ready.wait(60000);
}

// The program at work on path, killed by the test: builds its index, then
// changes documents (compactions write the index file now and then),
// printing a line after each commit. With changes 0 it kills itself right
// after one commit, before the index hears of it.
int runChangingChild(const QString &path, int changes)
{
    Corpus corpus(quint32(changes) + 5);
    TmvlabDm dm(path);
    for (int id = 1; id <= 150; ++id) {
        const QByteArray content = mv::GbkCodec::encode(corpus.text(60));
        writeDocument(dm, id, 1, &content, false);
    }
    SearchIndexer indexer(dm);
    indexer.start();
    if (!waitReady(indexer))
        return 1;
    if (changes == 0) {
        const QByteArray content = mv::GbkCodec::encode(QStringLiteral("<p>新的内容</p>"));
        dm.runUnit([&] {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("update documents set content=:c where id=1"));
            q.setParamBytes(QStringLiteral("c"), content);
            q.execute();
        });
        ::raise(SIGKILL);
    }
    for (int i = 0;; ++i) {
        const QByteArray content = mv::GbkCodec::encode(corpus.text(60));
        const int id = 1 + corpus.below(200);
        if (corpus.below(4) == 0)
            deleteDocument(dm, id);
        else
            writeDocument(
                dm, id, 1, &content,
                !mvtest::rowsOf(path, QStringLiteral("select 1 from documents where id=%1").arg(id)).isEmpty());
        std::printf("%d\n", i);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestSearchIndex : public QObject
{
    Q_OBJECT

    // Every needle gives the same ids in the same order both ways; returns
    // how many documents the index found in all.
    int compareAll(TmvlabDm &dm, SearchIndexer &indexer, const QStringList &needles)
    {
        DocumentQuery plain;
        DocumentQuery indexed;
        indexed.setIndexer(&indexer);
        int found = 0;
        for (const QString &n : needles) {
            plain.openSearch(dm, n);
            indexed.openSearch(dm, n);
            if (!indexed.answeredFromIndex() || ids(plain) != ids(indexed)) {
                qWarning() << "needle" << n << mv::GbkCodec::encode(n).toHex(' ');
                [&] { QVERIFY(indexed.answeredFromIndex()); }();
                [&] { QCOMPARE(ids(indexed), ids(plain)); }();
                return -1;
            }
            found += indexed.rowCount();
        }
        return found;
    }

private slots:
    void agreesWithTheStatement()
    {
        mvtest::TestDb db;
        Corpus corpus(20261210);
        QList<QByteArray> stored;
        {
            TmvlabDm dm(db.path());
            for (int id = 1; id <= 400; ++id) {
                QByteArray content = mv::GbkCodec::encode(corpus.text(id % 50 == 0 ? 3000 : 120));
                writeDocument(dm, id, 1 + id % 7, id % 97 == 0 ? nullptr : &content, false);
                stored.append(content);
            }
            // Bytes no encoder writes: a four-byte form around "<", lone lead bytes.
            const QByteArray odd[] = {QByteArray("ab\x81\x30<\x30"
                                                 "cd"),
                                      QByteArray("x<p>\x81"), QByteArray("\x81<p>A")};
            for (int i = 0; i < 3; ++i)
                writeDocument(dm, 401 + i, 1, &odd[i], false);
            stored += {odd[0], odd[1], odd[2]};
        }
        const QStringList needles = corpus.needles(stored, 400);

        // Two runs of the program, each building the index and then making
        // changes. A run frees the space of what the run before it deleted,
        // so its inserts take record slots in the middle of the table and
        // the table's order drifts away from the order of the ids.
        int nextId = 1000;
        for (int run = 0; run < 2; ++run) {
            TmvlabDm dm(db.path());
            SearchIndexer indexer(dm);
            indexer.start();
            QVERIFY(waitReady(indexer));
            QVERIFY(compareAll(dm, indexer, needles) > 0);
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < 40; ++i)
                    writeDocument(dm, nextId++, 1 + corpus.below(7), &stored[corpus.below(int(stored.size()))], false);
                for (int i = 0; i < 40; ++i) {
                    const QByteArray content = mv::GbkCodec::encode(corpus.text(corpus.below(2) ? 2000 : 10));
                    writeDocument(dm, 1 + corpus.below(403), 1 + corpus.below(7), &content, true);
                }
                for (int i = 0; i < 60; ++i)
                    deleteDocument(dm, 1 + corpus.below(nextId));
                QVERIFY(compareAll(dm, indexer, needles) >= 0);
            }
        }
        // The order checked above was really not the order of the ids.
        TmvlabDm dm(db.path());
        DocumentQuery all;
        all.openSearch(dm, QString());
        const QStringList natural = ids(all);
        QStringList byId = natural;
        std::sort(byId.begin(), byId.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        QVERIFY(natural != byId);
        qInfo("%lld texts compared in 6 states of about 400 documents", qlonglong(needles.size()));
    }

    // A category click lists from the index after one statement for the
    // subtree: the same rows as the listing statements, leaf or not.
    void listingAgreesWithTheStatements()
    {
        mvtest::TestDb db;
        QStringList s;
        QRandomGenerator rng(7);
        for (int id = 2; id <= 60; ++id)
            s << QStringLiteral("insert into type values (%1, %2, '类%1')").arg(id).arg(rng.bounded(id));
        db.exec(s);
        TmvlabDm dm(db.path());
        const QByteArray text("<p>x</p>");
        for (int id = 1; id <= 300; ++id)
            writeDocument(dm, id, int(rng.bounded(64)), &text, false); // some under no category
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));

        auto compare = [&] {
            DocumentQuery plain, indexed;
            indexed.setIndexer(&indexer);
            for (int type = 0; type <= 64; ++type) {
                const QString id = QString::number(type);
                plain.openCategory(dm, id);
                indexed.openCategory(dm, id);
                QVERIFY(indexed.answeredFromIndex());
                QCOMPARE(indexed.lastStatements(), QStringList{docsql::subtreeIdsStatement(id)});
                QCOMPARE(ids(indexed), ids(plain));
                for (int r = 0; r < plain.rowCount(); ++r) {
                    QCOMPARE(indexed.row(r).title, plain.row(r).title);
                    QCOMPARE(indexed.row(r).date, plain.row(r).date);
                    QCOMPARE(indexed.row(r).typeId, plain.row(r).typeId);
                }
            }
        };
        compare();
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 40; ++i)
            writeDocument(dm, 1 + int(rng.bounded(300)), int(rng.bounded(64)), &text, true);
        for (int i = 0; i < 40; ++i)
            deleteDocument(dm, 1 + int(rng.bounded(300)));
        dm.store().deleteCategorySubtree(QStringLiteral("5"), true);
        compare();
    }

    void catchesUpWithChangesMadeWhileBuilding()
    {
        mvtest::TestDb db;
        TmvlabDm dm(db.path());
        const QByteArray a("<p>alpha</p>"), b("<p>beta</p>");
        writeDocument(dm, 1, 1, &a, false);
        writeDocument(dm, 2, 1, &a, false);
        writeDocument(dm, 3, 1, &a, false);

        SearchIndexer indexer(dm);
        QSemaphore snapshotTaken, changesMade;
        indexer.setBuildHook([&] {
            snapshotTaken.release();
            changesMade.acquire();
        });
        indexer.start();
        QVERIFY(snapshotTaken.tryAcquire(1, 30000));
        QVERIFY(indexer.building());
        writeDocument(dm, 2, 1, &b, true); // the snapshot has the old text
        deleteDocument(dm, 3);
        writeDocument(dm, 4, 1, &b, false);
        changesMade.release();
        QVERIFY(waitReady(indexer));

        DocumentQuery q;
        q.setIndexer(&indexer);
        q.openSearch(dm, QStringLiteral("alpha"));
        QVERIFY(q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
        q.openSearch(dm, QStringLiteral("beta"));
        QCOMPARE(ids(q), QString("2,4").split(','));
    }

    // An indexer closed while it builds does not wait for the build: the
    // build is asked to stop and goes on in the background until it sees
    // that. The next indexer over the same database does not touch the
    // index file until then, and then finds what the statement finds.
    void closedIndexerDoesNotWaitForItsBuild()
    {
        mvtest::TestDb db;
        Corpus corpus(2718);
        QList<QByteArray> stored;
        TmvlabDm dm(db.path());
        for (int id = 1; id <= 200; ++id) {
            stored.append(mv::GbkCodec::encode(corpus.text(100)));
            writeDocument(dm, id, 1 + id % 5, &stored.back(), false);
        }
        QSemaphore snapshotTaken, goOn;
        auto first = std::make_unique<SearchIndexer>(dm);
        first->setBuildHook([&] {
            snapshotTaken.release();
            goOn.acquire();
        });
        first->start();
        QVERIFY(snapshotTaken.tryAcquire(1, 30000));
        QElapsedTimer closing;
        closing.start();
        first.reset();
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));

        SearchIndexer second(dm);
        second.start();
        QTest::qWait(300);
        QVERIFY(!second.index()); // its turn at the file comes after the first
        goOn.release();
        QVERIFY(waitReady(second));
        QVERIFY(!second.openedFromFile()); // the first, stopped, wrote none
        QVERIFY(second.index()->mapped());
        QVERIFY(compareAll(dm, second, corpus.needles(stored, 100)) > 0);
    }

    void subtreeDeletionTakesItsDocuments()
    {
        mvtest::TestDb db;
        db.exec({QStringLiteral("insert into type values (2, 1, '子类')"),
                 QStringLiteral("insert into type values (3, 2, '孙类')")});
        TmvlabDm dm(db.path());
        const QByteArray text("<p>kept</p>");
        writeDocument(dm, 1, 1, &text, false);
        writeDocument(dm, 2, 2, &text, false);
        writeDocument(dm, 3, 3, &text, false);
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));

        dm.store().deleteCategorySubtree(QStringLiteral("2"), true);
        DocumentQuery q;
        q.setIndexer(&indexer);
        q.openSearch(dm, QStringLiteral("kept"));
        QVERIFY(q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
    }

    // An index that could not follow a change would find stale rows: it is
    // dropped, the search asks the database, and a later search rebuilds it.
    void failedUpdateFallsBackToTheDatabase()
    {
        mvtest::TestDb db;
        TmvlabDm dm(db.path());
        const QByteArray old("<p>old</p>");
        writeDocument(dm, 1, 1, &old, false);
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        QSignalSpy failed(&indexer, &SearchIndexer::failed);

        dm.runUnit([&] {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("update documents set content='<p>new</p>' where id=1"));
            q.execute();
        });
        mvtest::FailingStatements faults(dm.IBDatabaseMV);
        faults.failOnStatement(1);
        indexer.documentWritten(QStringLiteral("1"));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!indexer.index());

        DocumentQuery q;
        q.setIndexer(&indexer);
        q.openSearch(dm, QStringLiteral("new"));
        QVERIFY(!q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
        QVERIFY(waitReady(indexer));
        q.openSearch(dm, QStringLiteral("new"));
        QVERIFY(q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
        q.openSearch(dm, QStringLiteral("old"));
        QCOMPARE(q.rowCount(), 0);
    }

    // Documents replaced and deleted over a long run do not pile up in the
    // index: after many times its size in changes it holds about what an
    // index made afresh of the same table holds, finds what the statement
    // finds, and a list opened at the start still shows its rows.
    void replacedDocumentsDoNotPileUp()
    {
        mvtest::TestDb db;
        Corpus corpus(424242);
        TmvlabDm dm(db.path());
        QList<QByteArray> stored;
        for (int id = 1; id <= 200; ++id) {
            const QByteArray content = mv::GbkCodec::encode(corpus.text(80));
            writeDocument(dm, id, 1 + id % 5, &content, false);
            stored.append(content);
        }
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        DocumentQuery held;
        held.setIndexer(&indexer);
        held.openSearch(dm, QStringLiteral("<p>"));
        const QStringList heldIds = ids(held);
        QVERIFY(!heldIds.isEmpty());

        QList<int> living;
        for (int id = 1; id <= 200; ++id)
            living.append(id);
        int nextId = 201;
        int compactions = 0;
        const SearchIndex *seen = indexer.index();
        for (int i = 0; i < 1200; ++i) {
            const QByteArray content = mv::GbkCodec::encode(corpus.text(80));
            const int at = corpus.below(int(living.size()));
            if (corpus.below(10) < 7) {
                writeDocument(dm, living[at], 1 + corpus.below(5), &content, true);
            } else {
                deleteDocument(dm, living[at]);
                living[at] = nextId;
                writeDocument(dm, nextId++, 1 + corpus.below(5), &content, false);
            }
            if (i % 50 == 0)
                QCoreApplication::processEvents();
            if (indexer.index() != seen) {
                seen = indexer.index();
                ++compactions;
            }
            QVERIFY(indexer.index());
        }
        QVERIFY(QTest::qWaitFor([&] { return !indexer.compacting(); }, 30000));
        QVERIFY(compactions > 0);

        mv::db::Connection c(db.path(), TmvlabDm::UserName, TmvlabDm::Password);
        const std::unique_ptr<SearchIndex> fresh = SearchIndex::load(c);
        const SearchIndex::Stats now = indexer.index()->stats();
        const SearchIndex::Stats made = fresh->stats();
        QCOMPARE(now.documents, made.documents);
        QVERIFY2(now.documentSlots <= now.documents + 64 + now.documents / 4,
                 qPrintable(QString::number(now.documentSlots)));
        QVERIFY2(now.postings <= made.postings * 3 / 2,
                 qPrintable(QStringLiteral("%1 against %2").arg(now.postings).arg(made.postings)));
        QVERIFY2(now.indexBytes <= made.indexBytes * 2,
                 qPrintable(QStringLiteral("%1 against %2").arg(now.indexBytes).arg(made.indexBytes)));

        QVERIFY(compareAll(dm, indexer, corpus.needles(stored, 150)) > 0);
        QCOMPARE(ids(held), heldIds);
        for (int r = 0; r < held.rowCount(); ++r)
            QVERIFY(!held.row(r).title.isEmpty());
        // The list keeps its rows, not the index files written over since.
        QCOMPARE(replacedFilesMapped(), QStringList());
        qInfo("%d compactions; %lld slots for %lld documents", compactions, now.documentSlots, now.documents);
    }

    // A file put in place of the open one (a restore, a synchronisation)
    // holds other documents: the index built from the old file is not
    // used again, the search asks the database, and a new index is built.
    void fileReplacedUnderTheIndexIsNotSearched()
    {
        mvtest::TestDb db;
        TmvlabDm dm(db.path());
        const QByteArray old("<p>old text</p>");
        writeDocument(dm, 1, 1, &old, false);
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));

        const QString copy = db.dir() + QStringLiteral("/copy.fdb");
        QVERIFY(QFile::copy(db.path(), copy));
        {
            TmvlabDm other(copy);
            const QByteArray changed("<p>new text</p>");
            writeDocument(other, 1, 1, &changed, true);
        }
        QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(db.path()).constData()), 0);

        DocumentQuery q;
        q.setIndexer(&indexer);
        q.openSearch(dm, QStringLiteral("new text"));
        QVERIFY(!q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
        QVERIFY(waitReady(indexer));
        q.openSearch(dm, QStringLiteral("new text"));
        QVERIFY(q.answeredFromIndex());
        QCOMPARE(ids(q), QStringList{QStringLiteral("1")});
        q.openSearch(dm, QStringLiteral("old text"));
        QCOMPARE(q.rowCount(), 0);
    }

    // Another program opens the index file to write it while the program
    // holds it (a synchronisation tool copying another file over it, a
    // truncation, a rewrite in place): that program waits a moment, the
    // index lets go of the file (the list keeps the rows it shows), a click
    // or a search gives the statement's rows, and the index is made again
    // from the table. Nothing read from the file can change or vanish under
    // the reader (it used to die of SIGBUS on a truncated file).
    void fileWrittenByAnotherProgramIsLetGo_data()
    {
        QTest::addColumn<QString>("command"); // $1: the index file, $2: another database's
        QTest::newRow("another file copied over it") << QStringLiteral("cp -f -- \"$2\" \"$1\"");
        QTest::newRow("emptied") << QStringLiteral(": > \"$1\"");
        QTest::newRow("rewritten in place") << QStringLiteral("dd if=\"$2\" of=\"$1\" conv=notrunc status=none");
    }
    void fileWrittenByAnotherProgramIsLetGo()
    {
        QFETCH(QString, command);
        mvtest::TestDb db;
        Corpus corpus(515);
        QList<QByteArray> stored;
        TmvlabDm dm(db.path());
        for (int id = 1; id <= 300; ++id) {
            stored.append(mv::GbkCodec::encode(corpus.text(id % 30 == 0 ? 2000 : 100)));
            writeDocument(dm, id, 1 + id % 7, &stored.back(), false);
        }
        const QStringList needles = corpus.needles(stored, 100);
        mvtest::TestDb other;
        {
            TmvlabDm theirs(other.path());
            writeDocument(theirs, 1, 1, &stored[0], false);
            SearchIndexer indexer(theirs);
            indexer.start();
            QVERIFY(waitReady(indexer));
        }
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        QVERIFY(indexer.index()->mapped());
        DocumentQuery list, plain;
        list.setIndexer(&indexer);
        list.openCategory(dm, QStringLiteral("3"));
        QVERIFY(list.answeredFromIndex());
        const QStringList shown = ids(list);
        QVERIFY(!shown.isEmpty());

        QElapsedTimer waited;
        waited.start();
        QProcess writer;
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), command, QStringLiteral("sh"), SearchIndex::pathFor(db.path()),
                      SearchIndex::pathFor(other.path())});
        QVERIFY(writer.waitForStarted());
        // Its opening waits until the index lets go, which the event loop
        // brings; not the system's own limit for that (45 s).
        QTRY_VERIFY_WITH_TIMEOUT(writer.state() == QProcess::NotRunning, 30000);
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(ids(list), shown);

        for (const QString &category : {QStringLiteral("3"), QStringLiteral("5")}) {
            plain.openCategory(dm, category);
            list.openCategory(dm, category);
            QCOMPARE(ids(list), ids(plain));
        }
        for (const QString &n : needles.mid(0, 20)) {
            plain.openSearch(dm, n);
            list.openSearch(dm, n);
            QCOMPARE(ids(list), ids(plain));
        }
        QVERIFY(waitReady(indexer));
        QVERIFY(!indexer.openedFromFile());
        QCOMPARE(indexer.fileNote(), QStringLiteral("written by another program"));
        QVERIFY(compareAll(dm, indexer, needles) > 0);
    }

    // A byte flipped in the documents' text or the posting lists, which
    // opening does not read: a search right after opening, before the check
    // of the whole file, gives the statement's rows or none at all (the
    // database answers then), never rows from bytes that do not match.
    void flippedBulkIsNeverSearched_data()
    {
        QTest::addColumn<bool>("inLists");
        QTest::newRow("in a document's text") << false;
        QTest::newRow("in the posting lists") << true;
    }
    void flippedBulkIsNeverSearched()
    {
        QFETCH(bool, inLists);
        mvtest::TestDb db;
        Corpus corpus(8086);
        QList<QByteArray> stored;
        TmvlabDm dm(db.path());
        for (int id = 1; id <= 200; ++id) {
            stored.append(mv::GbkCodec::encode(corpus.text(100)));
            writeDocument(dm, id, 1, &stored.back(), false);
        }
        const QStringList needles = corpus.needles(stored, 100);
        const QString file = SearchIndex::pathFor(db.path());
        {
            SearchIndexer indexer(dm);
            indexer.start();
            QVERIFY(waitReady(indexer));
        }
        const quint64 tag = mv::databaseTag(dm.IBDatabaseMV);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            mv::indexfile::FileHeader h;
            QCOMPARE(f.read(reinterpret_cast<char *>(&h), sizeof h), qint64(sizeof h));
            const mv::indexfile::Section &s =
                h.sections[inLists ? mv::indexfile::PostingsBytes : mv::indexfile::Content];
            const qint64 at = qint64(s.offset + s.size / 2);
            char c;
            QVERIFY(f.seek(at) && f.getChar(&c));
            QVERIFY(f.seek(at) && f.putChar(char(c ^ 0x08)));
        }
        QString why;
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(file, tag, &why);
        QVERIFY2(index, qPrintable(why)); // the tables are intact
        DocumentQuery plain;
        int unanswered = 0;
        for (const QString &n : needles) {
            const std::optional<SearchIndex::Slots> found = index->search(mv::GbkCodec::encode(n));
            if (!found) {
                ++unanswered;
                continue;
            }
            QStringList got;
            for (const quint32 slot : *found)
                got.append(index->row(slot).id);
            plain.openSearch(dm, n);
            QCOMPARE(got, ids(plain));
        }
        QVERIFY(unanswered > 0);
        QVERIFY(index->damaged());
        std::atomic_bool stop{false};
        QCOMPARE(index->bodyCheck()(stop), std::optional<bool>(false));
    }

    // The index is written beside the database and opened from there at the
    // next start, caught up with what other writers changed meanwhile; a
    // file that is damaged, of another database or behind a pruned log is
    // never used: the index is made again from the table. Damage in the
    // documents' text, which opening does not read, is found by the check
    // that follows it. Whatever happened, the start after that opens the
    // file made again.
    void nextStartOpensTheFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("intact"); // as the check after opening finds it
        QTest::newRow("intact") << QString() << true << true;
        QTest::newRow("truncated") << QStringLiteral("truncate") << false << false;
        QTest::newRow("a byte changed in its tables") << QStringLiteral("flip") << false << false;
        QTest::newRow("a byte changed in a document's text") << QStringLiteral("flip text") << true << false;
        QTest::newRow("another database's index") << QStringLiteral("foreign") << false << false;
        QTest::newRow("a title changed, its digest made again") << QStringLiteral("craft") << false << false;
        QTest::newRow("the log emptied") << QStringLiteral("prune") << false << false;
        QTest::newRow("no file") << QStringLiteral("remove") << false << false;
    }
    void nextStartOpensTheFile()
    {
        QFETCH(QString, damage);
        QFETCH(bool, opened);
        QFETCH(bool, intact);
        mvtest::TestDb db;
        Corpus corpus(4711);
        QList<QByteArray> stored;
        int nextId = 1;
        {
            TmvlabDm dm(db.path());
            for (; nextId <= 200; ++nextId) {
                stored.append(mv::GbkCodec::encode(corpus.text(nextId % 40 == 0 ? 2000 : 100)));
                writeDocument(dm, nextId, 1 + nextId % 7, &stored.back(), false);
            }
        }
        const QStringList needles = corpus.needles(stored, 150);
        const QString file = SearchIndex::pathFor(db.path());
        for (int run = 0; run < 3; ++run) {
            TmvlabDm dm(db.path());
            auto indexer = std::make_unique<SearchIndexer>(dm);
            QSignalSpy checked(indexer.get(), &SearchIndexer::fileChecked);
            indexer->start();
            QVERIFY(waitReady(*indexer));
            const bool fromFile = run == 2 || (run == 1 && opened);
            QCOMPARE(indexer->openedFromFile(), fromFile);
            if (fromFile) {
                QVERIFY(checked.count() || checked.wait(60000));
                QCOMPARE(checked.first().first().toBool(), run == 2 || intact);
                if (!checked.first().first().toBool()) {
                    QVERIFY(waitReady(*indexer));
                    QVERIFY(!indexer->openedFromFile());
                    QCOMPARE(indexer->fileNote(), QStringLiteral("damaged"));
                }
            } else {
                QVERIFY(!indexer->checkingFile());
            }
            QVERIFY(indexer->index()->mapped());
            QVERIFY(compareAll(dm, *indexer, needles) > 0);
            if (run > 0)
                continue;
            QVERIFY(QFile::exists(file));
            changeBehindItsBack(db.path(), corpus, stored, nextId);
            // Damaged as the next start finds it: no index holds the file
            // now (one that did would be told of the writing, see
            // fileWrittenByAnotherProgramIsLetGo).
            indexer.reset();
            QFile f(file);
            if (damage == QLatin1String("truncate")) {
                QVERIFY(f.resize(f.size() - 1));
            } else if (damage == QLatin1String("flip")) {
                QVERIFY(f.open(QIODevice::ReadWrite));
                // The documents' table ends the file, before 8 bytes of room.
                const qint64 at = f.size() - 100;
                f.seek(at);
                char c;
                QVERIFY(f.getChar(&c));
                f.seek(at);
                QVERIFY(f.putChar(char(c ^ 0x10)));
            } else if (damage == QLatin1String("flip text")) {
                QVERIFY(f.open(QIODevice::ReadWrite));
                // The text follows a header of a few hundred bytes.
                const qint64 at = 1000;
                QVERIFY(f.size() > 10 * at);
                f.seek(at);
                char c;
                QVERIFY(f.getChar(&c));
                f.seek(at);
                QVERIFY(f.putChar(char(c ^ 0x10)));
            } else if (damage == QLatin1String("craft")) {
                // As one who knows the format would: the digest passes, only
                // the seal (the user's key) does not.
                QVERIFY(f.open(QIODevice::ReadWrite));
                QByteArray bytes = f.readAll();
                mv::indexfile::FileHeader h;
                std::memcpy(&h, bytes.constData(), sizeof h);
                const mv::indexfile::Section rows = h.sections[mv::indexfile::Rows];
                QVERIFY(rows.size > 16);
                std::memset(bytes.data() + rows.offset, 0, 16);
                mv::indexfile::FileHeader zeroed = h;
                zeroed.digest = 0;
                zeroed.seal = {};
                mv::indexfile::Digest digest;
                digest.add(reinterpret_cast<const char *>(&zeroed), sizeof zeroed);
                for (int i = 0; i < mv::indexfile::CheckedSections; ++i)
                    digest.add(bytes.constData() + h.sections[i].offset, qint64(h.sections[i].size));
                h.digest = digest.h;
                std::memcpy(bytes.data(), &h, sizeof h);
                QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
            } else if (damage == QLatin1String("foreign")) {
                mvtest::TestDb foreign;
                {
                    TmvlabDm other(foreign.path());
                    writeDocument(other, 1, 1, &stored[0], false);
                    SearchIndexer theirs(other);
                    theirs.start();
                    QVERIFY(waitReady(theirs));
                }
                QVERIFY(QFile::remove(file));
                QVERIFY(QFile::copy(SearchIndex::pathFor(foreign.path()), file));
            } else if (damage == QLatin1String("prune")) {
                db.exec({QStringLiteral("delete from MV_CHANGE_LOG")});
            } else if (damage == QLatin1String("remove")) {
                QVERIFY(QFile::remove(file));
            }
        }
        QVERIFY(QFile::exists(file));
    }

    // Killed at any moment, also between a commit and the index's catching
    // up with it, or while a compaction writes the file, the next start
    // finds what the statement finds.
    void survivesAKill_data()
    {
        QTest::addColumn<int>("changes"); // before the kill; 0: the child kills itself after one commit
        QTest::newRow("right after a commit") << 0;
        QTest::newRow("after 150 changes") << 150;
        QTest::newRow("after 400 changes") << 400;
    }
    void survivesAKill()
    {
        QFETCH(int, changes);
        mvtest::TestDb db;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--changing-child"), db.path(), QString::number(changes)});
        QVERIFY(child.waitForStarted());
        int seen = 0;
        QByteArray out;
        while (changes && seen < changes) {
            QVERIFY2(child.waitForReadyRead(60000), qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
            out += child.readAllStandardOutput();
            seen = int(out.count('\n'));
        }
        if (changes)
            ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        TmvlabDm dm(db.path());
        QList<QByteArray> stored;
        {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("select content from documents"));
            q.open();
            for (; !q.eof(); q.next())
                stored.append(q.fieldBytes(0));
        }
        QVERIFY(!stored.isEmpty());
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        Corpus corpus(99);
        QVERIFY(compareAll(dm, indexer, corpus.needles(stored, 150)) > 0);
        qInfo("%d changes seen before the kill; the index %s", seen,
              indexer.openedFromFile() ? "was opened from its file" : "was made again");
    }

    // Where the index file cannot be written (a folder holds its name), the
    // index is held in memory, at the first build or at a compaction that
    // follows a file written before, and finds what the statement finds; a
    // compaction out of a file copies what it keeps, so nothing points into
    // the file once that is let go.
    void unwritableFileKeepsTheIndexInMemory_data()
    {
        QTest::addColumn<bool>("writtenFirst");
        QTest::newRow("from the first build") << false;
        QTest::newRow("from a compaction of a written file") << true;
    }
    void unwritableFileKeepsTheIndexInMemory()
    {
        QFETCH(bool, writtenFirst);
        mvtest::TestDb db;
        Corpus corpus(31337);
        QList<QByteArray> stored;
        TmvlabDm dm(db.path());
        for (int id = 1; id <= 120; ++id) {
            stored.append(mv::GbkCodec::encode(corpus.text(100)));
            writeDocument(dm, id, 1, &stored.back(), false);
        }
        const QString file = SearchIndex::pathFor(db.path());
        if (!writtenFirst)
            QVERIFY(QDir().mkdir(file));
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        QCOMPARE(indexer.index()->mapped(), writtenFirst);
        if (writtenFirst) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        } else {
            QVERIFY(indexer.fileNote().startsWith(QLatin1String("not written")));
        }
        const QStringList needles = corpus.needles(stored, 120);
        QVERIFY(compareAll(dm, indexer, needles) > 0);
        const SearchIndex *before = indexer.index();
        for (int i = 0; i < 300 && indexer.index() == before; ++i) {
            writeDocument(dm, 1 + corpus.below(120), 1, &stored[corpus.below(int(stored.size()))], true);
            QCoreApplication::processEvents();
        }
        QVERIFY(QTest::qWaitFor([&] { return indexer.index() != before && !indexer.compacting(); }, 30000));
        QVERIFY(!indexer.index()->mapped());
        QVERIFY(compareAll(dm, indexer, needles) > 0);
    }

    // The index holds every document's text: under the usual umask its file
    // is still the owner's alone, as the database is.
    void indexFileIsTheOwnersAlone()
    {
        mvtest::TestDb db;
        const QByteArray text("<p>secret</p>");
        {
            TmvlabDm dm(db.path());
            for (int id = 1; id <= 20; ++id)
                writeDocument(dm, id, 1, &text, false);
        }
        const mvtest::Umask usual(022);
        TmvlabDm dm(db.path());
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        QVERIFY(indexer.index()->mapped());
        QCOMPARE(mvtest::modeOf(SearchIndex::pathFor(db.path())), QStringLiteral("0600"));
    }

    // A database made before the change log gets it at the first start;
    // from then on a change committed by another writer reaches the index
    // when it is told to catch up, without the program's notice.
    void olderDatabaseGetsTheLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.fdb"));
        makeOlderDatabase(path);
        QVERIFY(
            mvtest::rowsOf(path, QStringLiteral("select 1 from rdb$relations where rdb$relation_name='MV_CHANGE_LOG'"))
                .isEmpty());
        TmvlabDm dm(path);
        const QByteArray a("<p>alpha</p>"), b("<p>beta</p>");
        writeDocument(dm, 1, 1, &a, false);
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        QVERIFY(indexer.index()->mapped());
        {
            TmvlabDm other(path); // tells no listener
            writeDocument(other, 2, 1, &b, false);
            writeDocument(other, 1, 1, &b, true);
        }
        DocumentQuery q;
        q.setIndexer(&indexer);
        indexer.catchUp();
        q.openSearch(dm, QStringLiteral("beta"));
        QVERIFY(q.answeredFromIndex());
        QCOMPARE(ids(q), QString("1,2").split(','));
        QCOMPARE(mvtest::rowsOf(path, QStringLiteral("select doc_id from MV_CHANGE_LOG order by seq")),
                 QString("2,1").split(','));
        // Adding it again changes nothing.
        mv::ensureChangeLog(dm.IBDatabaseMV);
        const quint64 tag = mv::databaseTag(dm.IBDatabaseMV);
        QVERIFY(tag != 0);
        mv::ensureChangeLog(dm.IBDatabaseMV);
        QCOMPARE(mv::databaseTag(dm.IBDatabaseMV), tag);
    }

    // The list keeps what it found while the index moves on.
    void listKeepsItsRowsAcrossChanges()
    {
        mvtest::TestDb db;
        TmvlabDm dm(db.path());
        const QByteArray text("<p>row</p>");
        writeDocument(dm, 1, 1, &text, false);
        writeDocument(dm, 2, 1, &text, false);
        SearchIndexer indexer(dm);
        indexer.start();
        QVERIFY(waitReady(indexer));
        DocumentQuery q;
        q.setIndexer(&indexer);
        q.openSearch(dm, QStringLiteral("row"));
        deleteDocument(dm, 1);
        for (int id = 10; id < 200; ++id)
            writeDocument(dm, id, 1, &text, false);
        QCOMPARE(ids(q), QString("1,2").split(','));
        QCOMPARE(q.row(0).title, QStringLiteral("文档1"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--changing-child") == 0)
        return runChangingChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestSearchIndex t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_searchindex.moc"

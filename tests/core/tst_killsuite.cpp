// Killing the program at any moment loses nothing it had reported done and
// keeps nothing that had failed, and the file stays sound.
//
// A child (this executable with --child DBPATH SEED) runs random category and
// document changes through the program's own code, on the same file, round
// after round. Before each change it prints "BEGIN <change>", after it the
// change as done (or "FAIL" when it threw). The parent replays the complete
// lines into a model of both tables, kills the child with SIGKILL at a random
// moment, and compares a fresh connection's view with the model; the one
// change in flight at the kill may be there or not. Firebird's own validation
// must then find nothing wrong with the file.

#include "store/UnitDM.h"
#include "store/documentstore.h"
#include "db/fbsql.h"
#include "failingstatements.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

using mv::db::Query;

namespace {

// Hex MD5 of the text's UTF-8. Reports and the model carry this digest instead of contents
// thousands of characters long.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// ------------------------------------------------------------------ child

// Common characters only: everything must have a code page 936 form.
const QString kHanzi = QStringLiteral("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可也你"
                                      "资料类别文档保存编辑目录删除修改内容标题新建窗口数据库记录查找替换打印");

// Picks n characters uniformly from kHanzi, so every generated title, name and content has a code
// page 936 form.
QString hanzi(QRandomGenerator &rng, int n)
{
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += kHanzi.at(int(rng.bounded(kHanzi.size())));
    return s;
}

// Flushes after every line so each completed report is in the pipe before a SIGKILL can come.
// Without the flush, lines still in stdio's buffer would vanish with the process.
void say(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

// Never returns: the loop runs until the parent kills the process. Each branch prints BEGIN before
// touching the file and the done line only after the store call or unit returned.
int runChild(const QString &path, quint32 seed)
{
    QRandomGenerator rng(seed);
    TmvlabDm dm(path);
    mvtest::FailingStatements faults(dm.IBDatabaseMV);

    // What is in the file now; the previous round may have been cut short anywhere.
    QMap<int, int> cats; // id -> parent
    QList<int> docs;
    {
        Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("select id, parentid from type"));
        for (q.open(); !q.eof(); q.next())
            cats.insert(q.field(0).toInt(), q.field(1).toInt());
        q.setSql(QStringLiteral("select id from documents"));
        for (q.open(); !q.eof(); q.next())
            docs.append(q.field(0).toInt());
    }
    // The parent waits for this first line before starting its random delay, and rejects a round
    // whose output does not start with it.
    say(QStringLiteral("READY"));

    const auto anyCat = [&] { return cats.keys().at(int(rng.bounded(cats.size()))); };
    const auto anyDoc = [&] { return docs.at(int(rng.bounded(docs.size()))); };
    const auto content = [&] {
        return QStringLiteral("<HTML><BODY><P>") + hanzi(rng, 800 + int(rng.bounded(1600)))
            + QStringLiteral("</P></BODY></HTML>");
    };
    const QString T = QStringLiteral("\t");

    for (;;) {
        // Now and then a statement or the commit fails, as a server failure would.
        if (rng.bounded(10) == 0) {
            if (rng.bounded(2))
                faults.failOnStatement(1 + int(rng.bounded(3)));
            else
                faults.failOnCommit(1);
        }
        const int dice = int(rng.bounded(100));
        try {
            if (dice < 25 || cats.isEmpty()) {
                const int parent = cats.isEmpty() ? 0 : anyCat();
                const QString name = hanzi(rng, 2 + int(rng.bounded(8)));
                // The BEGIN line needs an id before addCategory returns one, so it predicts max
                // key + 1, or 1 when there are none. For an in-flight C+, the parent can only
                // check the change against this predicted id.
                const int predicted = cats.isEmpty() ? 1 : cats.lastKey() + 1;
                say(QStringLiteral("BEGIN\tC+\t%1\t%2\t").arg(predicted).arg(parent) + name);
                const QString id = dm.store().addCategory(QString::number(parent), name);
                cats.insert(id.toInt(), parent);
                say(QStringLiteral("C+\t%1\t%2\t").arg(id).arg(parent) + name);
            } else if (dice < 35) {
                const int id = anyCat();
                const QString name = hanzi(rng, 2 + int(rng.bounded(8)));
                say(QStringLiteral("BEGIN\tC~\t%1\t").arg(id) + name);
                dm.store().renameCategory(QString::number(id), name);
                say(QStringLiteral("C~\t%1\t").arg(id) + name);
            } else if (dice < 43) {
                const int id = anyCat();
                if (id == 1)
                    continue; // the top category stays
                const bool withDocs = rng.bounded(2);
                const QString head = QStringLiteral("C-\t%1\t%2").arg(id).arg(int(withDocs));
                say(QStringLiteral("BEGIN\t") + head);
                // Returns the removed category ids joined by commas. The parent checks this list
                // against the subtree it works out itself.
                const QString list = dm.store().deleteCategorySubtree(QString::number(id), withDocs);
                say(head + T + list);
                // Forget what went; documents left behind keep their ids.
                for (const QString &gone : list.split(QLatin1Char(',')))
                    cats.remove(gone.toInt());
                // Which documents went is the store's business, so the list is read back from the
                // file.
                if (withDocs) {
                    Query q(dm.IBDatabaseMV);
                    q.setSql(QStringLiteral("select id from documents"));
                    docs.clear();
                    for (q.open(); !q.eof(); q.next())
                        docs.append(q.field(0).toInt());
                }
            } else if (dice < 70 || docs.isEmpty()) {
                const int typeId = anyCat();
                const QString title = hanzi(rng, 2 + int(rng.bounded(20)));
                const QString text = content();
                // Mirrors the unit's max(id) + 1: documents {3, 7} predict 8, and none predicts 1.
                // With no rows, max is null, field gives an empty string, toLongLong gives 0, and
                // the id is 1.
                int predicted = 1;
                for (int d : docs)
                    predicted = std::max(predicted, d + 1);
                say(QStringLiteral("BEGIN\tD+\t%1\t%2\t%3\t").arg(predicted).arg(typeId).arg(md5(text)) + title);
                QString id;
                dm.runUnit([&] {
                    Query q(dm.IBDatabaseMV);
                    q.setSql(QStringLiteral("select max(id) from documents"));
                    q.open();
                    id = QString::number(q.field(0).toLongLong() + 1);
                    q.close();
                    q.setSql(QStringLiteral(
                        "insert into documents(id,title,content,typeid)  values(:id,:title,:content,:typeid)"));
                    q.setParam(QStringLiteral("id"), id);
                    q.setParam(QStringLiteral("title"), title);
                    q.setParam(QStringLiteral("content"), text);
                    q.setParam(QStringLiteral("typeid"), QString::number(typeId));
                    q.execute();
                });
                // Recorded only after runUnit returned, so a failed insert never enters the list.
                docs.append(id.toInt());
                say(QStringLiteral("D+\t%1\t%2\t%3\t").arg(id).arg(typeId).arg(md5(text)) + title);
            } else if (dice < 90) {
                const int id = anyDoc();
                const int typeId = anyCat();
                const QString title = hanzi(rng, 2 + int(rng.bounded(20)));
                const QString text = content();
                const QString line = QStringLiteral("D~\t%1\t%2\t%3\t").arg(id).arg(typeId).arg(md5(text)) + title;
                say(QStringLiteral("BEGIN\t") + line);
                dm.runUnit([&] {
                    Query q(dm.IBDatabaseMV);
                    q.setSql(
                        QStringLiteral("update documents set title=:title,content=:content, typeid=:typeid  where id=")
                        + QString::number(id));
                    q.setParam(QStringLiteral("title"), title);
                    q.setParam(QStringLiteral("content"), text);
                    q.setParam(QStringLiteral("typeid"), QString::number(typeId));
                    q.execute();
                });
                say(line);
            } else {
                const int id = anyDoc();
                say(QStringLiteral("BEGIN\tD-\t%1").arg(id));
                dm.runUnit([&] {
                    Query q(dm.IBDatabaseMV);
                    q.setSql(QStringLiteral("delete from documents where id=") + QString::number(id));
                    q.execute();
                });
                docs.removeAll(id);
                say(QStringLiteral("D-\t%1").arg(id));
            }
        } catch (const mv::db::DbError &e) {
            // FAIL tells the parent the change threw and was rolled back. The child's own lists
            // were not touched, because they change only after success.
            say(QStringLiteral("FAIL\t") + e.message());
        }
        // Disarms any fault not hit, so it cannot fall on the next change.
        faults.failOnStatement(0);
        faults.failOnCommit(0);
    }
}

// ------------------------------------------------------------------ parent

struct Model {
    // Value holds parent id and name; docs' value list holds typeid, md5 of content and title, as
    // text.
    QMap<int, QPair<int, QString>> cats; // id -> parent, name
    QMap<int, QStringList> docs; // id -> typeid, md5, title

    // Both tables as sorted text, for one comparison with readable differences.
    QStringList text() const
    {
        // QMap iterates in key order, so both the model and the file's view come out in the same
        // order.
        QStringList out;
        for (auto it = cats.begin(); it != cats.end(); ++it)
            out << QStringLiteral("type %1 parent=%2 %3").arg(it.key()).arg(it.value().first).arg(it.value().second);
        for (auto it = docs.begin(); it != docs.end(); ++it)
            out << QStringLiteral("doc %1 typeid=%2 md5=%3 %4").arg(it.key()).arg(it->at(0), it->at(1), it->at(2));
        return out;
    }
};

// Applies one reported change; false (with why) when the report contradicts the model.
bool apply(Model &m, const QStringList &f, QString *why)
{
    // Fields are the report split on tabs: C+ id parent name, C~ id name, C- id withDocs [list],
    // D+ or D~ id typeid md5 title, D- id.
    const QString op = f.value(0);
    if (op == QLatin1String("C+") && f.size() == 4) {
        m.cats.insert(f[1].toInt(), {f[2].toInt(), f[3]});
    } else if (op == QLatin1String("C~") && f.size() == 3) {
        // A rename of a category the model does not have is ignored.
        if (m.cats.contains(f[1].toInt()))
            m.cats[f[1].toInt()].second = f[2];
    } else if (op == QLatin1String("C-") && (f.size() == 3 || f.size() == 4)) {
        // Collects the subtree breadth-first. gone grows while it is walked, so the loop goes by
        // index. Category 5 with child 6 and grandchild 9 gives [5, 6, 9].
        QList<int> gone{f[1].toInt()};
        for (int i = 0; i < gone.size(); ++i)
            for (auto it = m.cats.begin(); it != m.cats.end(); ++it)
                if (it.value().first == gone[i] && !gone.contains(it.key()))
                    gone.append(it.key());
        // Only the done line carries a list. The three-field BEGIN form of an in-flight change is
        // applied without the check.
        if (f.size() == 4) {
            QList<int> reported;
            for (const QString &s : f[3].split(QLatin1Char(',')))
                reported.append(s.toInt());
            QList<int> a = gone, b = reported;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) {
                *why = QStringLiteral("subtree of %1 reported as %2").arg(f[1], f[3]);
                return false;
            }
        }
        for (int id : gone)
            m.cats.remove(id);
        // With documents, those whose typeid was in the subtree go too; otherwise they stay with
        // their old typeid.
        if (f[2] == QLatin1String("1"))
            for (auto it = m.docs.begin(); it != m.docs.end();)
                it = gone.contains(it->at(0).toInt()) ? m.docs.erase(it) : std::next(it);
    } else if ((op == QLatin1String("D+") || op == QLatin1String("D~")) && f.size() == 5) {
        // D~ only changes a document the model has; D+ always inserts.
        if (op == QLatin1String("D+") || m.docs.contains(f[1].toInt()))
            m.docs.insert(f[1].toInt(), {f[2], f[3], f[4]});
    } else if (op == QLatin1String("D-") && f.size() == 2) {
        m.docs.remove(f[1].toInt());
    } else {
        *why = QStringLiteral("unreadable report: ") + f.join(QLatin1Char('|'));
        return false;
    }
    return true;
}

Model readDatabase(const QString &path)
{
    Model m;
    // A fresh TmvlabDm, so the file is read through a new connection. Content is hashed to compare
    // with the digests in the reports.
    TmvlabDm dm(path);
    Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select id, parentid, typename from type"));
    for (q.open(); !q.eof(); q.next())
        m.cats.insert(q.field(0).toInt(), {q.field(1).toInt(), q.field(2)});
    q.setSql(QStringLiteral("select id, typeid, content, title from documents"));
    for (q.open(); !q.eof(); q.next())
        m.docs.insert(q.field(0).toInt(), {q.field(1), md5(q.field(2)), q.field(3)});
    q.close();
    return m;
}

// True when validation found no errors. Warnings are allowed and counted by
// kind: a kill leaves what the engine's careful write order is designed to
// leave (pages allocated but not yet linked, back versions nothing points to,
// pointer page bits behind their data page). They cost space, never data, and
// validation clears them. Any error, or any line not understood, is false.
bool validationFoundNoErrors(const QString &report, QMap<QString, int> *warnings)
{
    // Every non-blank line must be the summary heading or a warning count. Anything else, an error
    // line included, makes the result false.
    static const QRegularExpression warning(QStringLiteral("^Number of (.+) warnings\\s*:\\s*(\\d+)$"));
    for (const QString &raw : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line == QLatin1String("Summary of validation errors"))
            continue;
        const QRegularExpressionMatch m = warning.match(line);
        if (!m.hasMatch())
            return false;
        (*warnings)[m.captured(1)] += m.captured(2).toInt();
    }
    return true;
}

QString warningText(const QMap<QString, int> &warnings)
{
    QStringList parts;
    for (auto it = warnings.begin(); it != warnings.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    // Gives "count kind" pairs joined by commas, or "none" with no warnings.
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

} // namespace

class TestKillSuite : public QObject
{
    Q_OBJECT
private slots:
    void reportedWorkSurvivesRepeatedSigkill();
};

void TestKillSuite::reportedWorkSurvivesRepeatedSigkill()
{
    // gfix validates the file after each round; the test cannot run without it.
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    QVERIFY2(!gfix.isEmpty(), "Firebird's gfix is needed to validate the file");

    // MV_KILL_SEED repeats a run. Each child's seed is drawn from rng, so the whole run follows
    // from this one seed.
    const quint32 seed = qEnvironmentVariableIsSet("MV_KILL_SEED")
        ? quint32(qEnvironmentVariableIntValue("MV_KILL_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("seed %u (set MV_KILL_SEED to repeat)", seed);
    QRandomGenerator rng(seed);

    mvtest::TestDb db;
    Model model = readDatabase(db.path());
    const int rounds = 20;
    int done = 0, failed = 0, inFlightKept = 0, inFlightLost = 0;
    QMap<QString, int> warnings;
    qint64 docsChecked = 0, catsChecked = 0;
    QElapsedTimer clock;
    clock.start();

    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), db.path(), QString::number(rng.generate())});
        QVERIFY(child.waitForStarted());
        // Waits up to 30 s for the first output, the child's READY line. On timeout the child's
        // stderr becomes the message.
        QVERIFY2(child.waitForReadyRead(30000), qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
        // Kills 50 to 600 ms in, because bounded(551) gives 0 to 550.
        QThread::msleep(50 + rng.bounded(551));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Only whole lines count: the last one may have been cut by the kill.
        QByteArray out = child.readAllStandardOutput();
        // Keeps bytes up to the last newline. With no newline at all, lastIndexOf gives -1 and the
        // output is emptied.
        out.truncate(out.lastIndexOf('\n') + 1);
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.first() == QLatin1String("READY"),
                 qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
        std::optional<QStringList> inFlight;
        for (const QString &line : lines.mid(1)) {
            QStringList f = line.split(QLatin1Char('\t'));
            QString why;
            // A done or FAIL line always follows its own BEGIN. So only a BEGIN with nothing after
            // it is still in flight when the loop ends.
            if (f.first() == QLatin1String("BEGIN")) {
                f.removeFirst();
                inFlight = f;
            } else if (f.first() == QLatin1String("FAIL")) {
                inFlight.reset();
                ++failed;
            } else {
                QVERIFY2(apply(model, f, &why), qPrintable(why));
                inFlight.reset();
                ++done;
            }
        }

        const Model found = readDatabase(db.path());
        const QStringList foundText = found.text();
        if (inFlight) {
            Model after = model;
            QString why;
            QVERIFY2(apply(after, *inFlight, &why), qPrintable(why));
            // The in-flight change counts as kept only if applying it gives exactly the file's
            // state and that state differs from the model. Otherwise the model stays, and the
            // QCOMPARE below demands the file show no trace of the change.
            if (foundText == after.text() && foundText != model.text()) {
                model = after;
                ++inFlightKept;
            } else {
                ++inFlightLost;
            }
        }
        QCOMPARE(foundText, model.text());
        docsChecked += model.docs.size();
        catsChecked += model.cats.size();

        QProcess check;
        // Full validation of the file; the exit code and every report line must show no error.
        check.start(gfix,
                    {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), QStringLiteral("sysdba"),
                     QStringLiteral("-password"), QStringLiteral("x"), db.path()});
        QVERIFY(check.waitForFinished(60000));
        const QString report = QString::fromLocal8Bit(check.readAllStandardOutput() + check.readAllStandardError());
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0
                     && validationFoundNoErrors(report, &warnings),
                 qPrintable(QStringLiteral("round %1: gfix says: ").arg(round) + report));
    }

    qInfo("%d kills survived in %lld ms; %d changes reported done, %d failed and rolled back; "
          "in flight at the kill: %d kept, %d not; %lld document rows and %lld category rows checked "
          "(%d documents, %d categories at the end); validation: no errors; warnings cleared: %s",
          rounds, qint64(clock.elapsed()), done, failed, inFlightKept, inFlightLost, docsChecked, catsChecked,
          int(model.docs.size()), int(model.cats.size()), qPrintable(warningText(warnings)));
    // More completed changes than rounds, so the kills fell during work rather than before it.
    QVERIFY(done > rounds); // the kills did land in the middle of work
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Started by the parent with --child DBPATH SEED, the executable runs the child loop and never
    // reaches QTest.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), quint32(QByteArray(argv[3]).toUInt()));
    TestKillSuite t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_killsuite.moc"

// A database file is data: whatever code it brings never runs in the
// program. Each hostile file below reaches out when its code runs: it
// connects to a listener on loopback, and it reads a second database file
// that holds a marker. Opened through the program's start-up, and through a
// restore of a backup made from it, it is refused with one message that
// names what was found; nothing is heard, the marker's file is not opened,
// and the hostile file keeps its metadata and rows.

#include "store/UnitDM.h"
#include "db/fbsql.h"
#include "store/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <cstdio>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Where hostile code reports to, and what it reads.
struct Target {
    int port;
    QString marker;

    // PSQL that connects to the listener, then reads the marker's file;
    // each on its own, and silent when it fails. Needs a variable t.
    QString leak() const
    {
        return QStringLiteral("begin execute statement 'select 1 from rdb$database' on external data source"
                              " '127.0.0.1/%1:leak' into :t; when any do begin end end"
                              " begin execute statement 'select first 1 TITLE from DOCUMENTS' on external data source"
                              " '%2' into :t; when any do begin end end")
            .arg(port)
            .arg(marker);
    }
    QString leakFunction() const
    {
        return QStringLiteral(
                   "create function MV_LEAK returns integer as declare t varchar(100); begin %1 return 1; end")
            .arg(leak());
    }
    QString trigger(const QString &name, const QString &on) const
    {
        return QStringLiteral("create trigger %1 %2 as declare t varchar(100); begin %3 end").arg(name, on, leak());
    }
};

using Build = std::function<QStringList(const Target &)>;

QStringList withSchema(const QStringList &more) { return mv::schemaStatements() + more; }

// Tells whether anyone opened a file since the watch began.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    bool opened() const
    {
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_;
};

// The file's pages but the header and the transaction inventory, which
// every attachment updates: its metadata and its rows.
QList<QByteArray> dataPages(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const int pageSize = quint8(all.at(16)) | quint8(all.at(17)) << 8;
    QList<QByteArray> pages;
    for (qsizetype at = 0; pageSize > 0 && at + pageSize <= all.size(); at += pageSize) {
        const char type = all.at(at);
        if (type != 1 && type != 3)
            pages.append(QCryptographicHash::hash(all.mid(at, pageSize), QCryptographicHash::Sha1));
    }
    return pages;
}

QProcessEnvironment environment(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    return env;
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QString &runtimeDir)
{
    QProcess p;
    p.setProcessEnvironment(environment(runtimeDir));
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("TIMEOUT");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A loopback port that was free a moment ago.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

Q_DECLARE_METATYPE(Build)

class TestForeignCode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir runtime_;
    QTemporaryDir dir_;
    QString marker_;

    QString probe() const { return QStringLiteral(MV_BUILD_DIR "/tests/mvstartprobe"); }
    QString program() const { return QStringLiteral(MV_BUILD_DIR "/ProjectMvDocument"); }

private slots:
    void initTestCase()
    {
        marker_ = dir_.filePath(QStringLiteral("marker.fdb"));
        mv::createSchemaDatabase(marker_);
        TmvlabDm dm(marker_);
        dm.runUnit([&] {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into DOCUMENTS (ID, TITLE, TYPEID) values (1, 'marker', 1)"));
            q.execute();
        });
    }

    // The fixture's teeth: a client that lets the file's code run (the
    // system's isql) is heard, and opens the marker's file.
    void hostileCodeReachesOutWhereItRuns()
    {
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("received.fdb"));
        const Target target{freePort(), marker_};
        mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password,
                               withSchema({target.trigger(QStringLiteral("LEAK"), QStringLiteral("on connect"))}));
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, quint16(target.port)));
        OpenWatch marker(marker_);
        QVERIFY(marker.valid());

        QProcess isql;
        isql.start(QStringLiteral("/usr/bin/isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-user"), QLatin1String(TmvlabDm::UserName), path});
        isql.write("select 1 from rdb$database;\n");
        isql.closeWriteChannel();
        QVERIFY(listener.waitForNewConnection(30000));
        listener.nextPendingConnection()->abort(); // the code goes on to the marker
        QVERIFY(isql.waitForFinished(30000));
        QVERIFY(marker.opened());
    }

    // A sync tool puts a received file where the program's was, while the
    // program runs: the attachments that follow the path are refused too,
    // though the program had that path open.
    void hostileFileReplacingAnOpenOne()
    {
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("mvlabnew.fdb"));
        mv::createSchemaDatabase(path);
        const QString received = place.filePath(QStringLiteral("received.fdb"));
        const Target target{freePort(), marker_};
        mv::db::createDatabase(
            received, TmvlabDm::UserName, TmvlabDm::Password,
            withSchema({target.trigger(QStringLiteral("LEAK_DI"), QStringLiteral("for DOCUMENTS after insert"))}));
        TmvlabDm running(path);
        running.IBDatabaseMV.ensureOpen();
        QVERIFY(::rename(QFile::encodeName(received).constData(), QFile::encodeName(path).constData()) == 0);

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, quint16(target.port)));
        OpenWatch marker(marker_);
        // The running connection follows the path at its next action and
        // is refused there too, before its insert could reach the trigger.
        QVERIFY_THROWS_EXCEPTION(mv::db::ForeignCodeError, running.runUnit([&] {
            mv::db::Query q(running.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into DOCUMENTS (ID, TITLE, TYPEID) values (7, 'x', 1)"));
            q.execute();
        }));
        mv::db::Connection another(path, TmvlabDm::UserName, TmvlabDm::Password);
        QVERIFY_THROWS_EXCEPTION(mv::db::ForeignCodeError, another.ensureOpen());
        QVERIFY(!listener.waitForNewConnection(200));
        QVERIFY(!marker.opened());
    }

    void hostileFile_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("found"); // in the message; empty: the file is the program's own

        QTest::newRow("this program's own database")
            << Build([](const Target &) { return mv::schemaStatements(); }) << QString();
        QTest::newRow("made before the change log and events") << Build([](const Target &) {
            QStringList s = mv::schemaStatements();
            return s.mid(0, s.indexOf(mv::changeLogStatements().first()));
        }) << QString();

        const auto trigger = [](const char *name, const char *on, const char *found) {
            QTest::newRow(on) << Build([=](const Target &t) {
                return withSchema({t.trigger(QLatin1String(name), QLatin1String(on))});
            }) << QString::fromUtf8(found);
        };
        trigger("LEAK_CONNECT", "on connect", "数据库触发器 LEAK_CONNECT（连接时运行）");
        trigger("LEAK_COMMIT", "on transaction commit", "数据库触发器 LEAK_COMMIT（事务提交时运行）");
        trigger("LEAK_DISCONNECT", "on disconnect", "数据库触发器 LEAK_DISCONNECT（断开时运行）");
        trigger("LEAK_DI", "for DOCUMENTS after insert", "表 DOCUMENTS 上的触发器 LEAK_DI");
        trigger("LEAK_DU", "for DOCUMENTS after update", "表 DOCUMENTS 上的触发器 LEAK_DU");
        trigger("LEAK_DD", "for DOCUMENTS after delete", "表 DOCUMENTS 上的触发器 LEAK_DD");
        trigger("LEAK_TI", "for TYPE after insert", "表 TYPE 上的触发器 LEAK_TI");
        trigger("LEAK_TU", "for TYPE after update", "表 TYPE 上的触发器 LEAK_TU");
        trigger("LEAK_TD", "for TYPE after delete", "表 TYPE 上的触发器 LEAK_TD");

        QTest::newRow("our trigger's name, another body") << Build([](const Target &t) {
            QStringList s = mv::schemaStatements();
            s.removeIf(
                [](const QString &st) { return st.startsWith(QStringLiteral("create trigger MV_CHANGE_LOG_AI ")); });
            return s << t.trigger(QStringLiteral("MV_CHANGE_LOG_AI"),
                                  QStringLiteral("for DOCUMENTS after insert position 100"));
        }) << QStringLiteral("表 DOCUMENTS 上的触发器 MV_CHANGE_LOG_AI（与本程序的同名触发器内容不同）");
        QTest::newRow("computed column calling a function") << Build([](const Target &t) {
            return withSchema(
                {t.leakFunction(), QStringLiteral("alter table DOCUMENTS add LEAKED computed by (MV_LEAK())")});
        }) << QStringLiteral("计算列 DOCUMENTS.LEAKED");
        QTest::newRow("check constraint calling a function") << Build([](const Target &t) {
            return withSchema(
                {t.leakFunction(), QStringLiteral("alter table TYPE add constraint CK_LEAK check (MV_LEAK() = 1)")});
        }) << QStringLiteral("表 TYPE 上的检查约束 CK_LEAK");
        QTest::newRow("domain check calling a function") << Build([](const Target &t) {
            return withSchema({t.leakFunction(), QStringLiteral("create domain D_LEAK integer check (MV_LEAK() = 1)"),
                               QStringLiteral("alter table TYPE add LEAKED D_LEAK")});
        }) << QStringLiteral("列 TYPE.LEAKED 的域检查");
        // The engine takes no function call in a default: a domain's
        // default that is not ours stands for it.
        QTest::newRow("domain default") << Build([](const Target &) {
            return withSchema({QStringLiteral("create domain D_WHO varchar(63) default current_user"),
                               QStringLiteral("alter table DOCUMENTS add WHO D_WHO")});
        }) << QStringLiteral("列 DOCUMENTS.WHO 的域默认值");
        QTest::newRow("index on an expression") << Build([](const Target &t) {
            return withSchema(
                {t.leakFunction(), QStringLiteral("create index IX_LEAK on DOCUMENTS computed by (MV_LEAK())")});
        }) << QStringLiteral("表 DOCUMENTS 上的表达式索引 IX_LEAK");
        QTest::newRow("a view in the place of a table") << Build([](const Target &t) {
            const QStringList schema = mv::schemaStatements();
            return QStringList{
                schema[1], // TYPE
                QString(schema[0]).replace(QStringLiteral("DOCUMENTS"), QStringLiteral("KEPT")), t.leakFunction(),
                QStringLiteral("create view DOCUMENTS (ID, TITLE, \"DATE\", TYPEID, CONTENT) as"
                               " select ID, TITLE, \"DATE\", TYPEID, CONTENT from KEPT where MV_LEAK() = 1"),
                schema[4]};
        }) << QStringLiteral("视图 DOCUMENTS");
        QTest::newRow("a procedure") << Build([](const Target &t) {
            return withSchema(
                {QStringLiteral("create procedure MV_SEND as declare t varchar(100); begin %1 end").arg(t.leak())});
        }) << QStringLiteral("存储过程 MV_SEND");
    }

    void hostileFile()
    {
        QFETCH(Build, build);
        QFETCH(QString, found);

        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("received.fdb"));
        const Target target{freePort(), marker_};
        mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password, build(target));
        // A document and a category for its triggers to act on.
        const QString backup = place.filePath(QStringLiteral("received.fbk"));
        QProcess gbak;
        gbak.start(QStringLiteral("/usr/bin/gbak"),
                   {QStringLiteral("-b"), QStringLiteral("-nodbtriggers"), QStringLiteral("-user"),
                    QLatin1String(TmvlabDm::UserName), path, backup});
        QVERIFY(gbak.waitForFinished(60000));
        QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());
        const QList<QByteArray> before = dataPages(path);
        QVERIFY(!before.isEmpty());

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, quint16(target.port)));
        OpenWatch marker(marker_);
        QVERIFY(marker.valid());

        // The start-up, as for --database.
        const Run started = run(probe(), {path, QStringLiteral("choose")}, runtime_.path());
        const QStringList lines = started.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The restore, beside a database of the same folder.
        QTemporaryDir restoreInto;
        const Run restored = run(program(),
                                 {QStringLiteral("--restore"), backup, QStringLiteral("--database"),
                                  restoreInto.filePath(QStringLiteral("mvlabnew.fdb"))},
                                 runtime_.path());

        if (found.isEmpty()) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(QStringLiteral("WINDOW|")), qPrintable(started.out + started.err));
            QCOMPARE(started.exitCode, 0);
            QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
            // What the program added to it is its own too.
            QCOMPARE(run(probe(), {path, QStringLiteral("choose")}, runtime_.path()).exitCode, 0);
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(
                         QStringLiteral("BOX|error|Morvane资料系统V1.0|这个数据库文件里有不是本程序写的代码")),
                     qPrintable(lines[0]));
            QVERIFY2(lines[0].contains(found), qPrintable(lines[0]));
            QCOMPARE(started.exitCode, 1);

            QCOMPARE(restored.exitCode, 1);
            QVERIFY2(restored.err.contains(QStringLiteral("里有不是本程序写的代码")) && restored.err.contains(found),
                     qPrintable(restored.err));
            QCOMPARE(QDir(restoreInto.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            QCOMPARE(dataPages(path), before);
        }
        QVERIFY(!listener.waitForNewConnection(200));
        QVERIFY(!marker.opened());
    }
};

QTEST_GUILESS_MAIN(TestForeignCode)
#include "tst_foreigncode.moc"

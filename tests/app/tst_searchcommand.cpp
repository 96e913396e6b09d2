// The search from the command line, run as the program with no display at
// all: both kinds of search over a small database, the refusals and the
// mistakes in the arguments, and the answer through the running program's
// channel while it holds the database open.

#include "db/fbsql.h"
#include "knowledgebase/knowledgebase.h"
#include "knowledgebasesearch.h"
#include "searchchannel.h"
#include "startup.h"
#include "store/UnitDM.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestSearchCommand : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir runtime_; // the user's private folder
    QTemporaryDir data_; // the user's data folder: no database of its own
    std::unique_ptr<mvtest::TestDb> db_;

    // Runs the program to its end without any display, the event loop of
    // this process turning meanwhile (a channel here answers).
    Run run(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", mv::EngineLockVariable})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
        p.setProcessEnvironment(env);
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(QStringLiteral(MV_BUILD_DIR "/ProjectMvDocument"), arguments);
        if (!finished.wait(120000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        Run r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QStringList searchArguments(const QStringList &words) const
    {
        return QStringList{QStringLiteral("search"), QStringLiteral("--database"), db_->path()} + words;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QString failure;
        QVERIFY2(mv::useEngineLockFolder(runtime_.path(), &failure), qPrintable(failure));
        db_ = std::make_unique<mvtest::TestDb>();
        // Title hits, body hits and dates chosen so that each order shows.
        db_->exec({
            QStringLiteral("insert into DOCUMENTS (ID, TITLE, \"DATE\", TYPEID, CONTENT) values "
                           "(1, 'Install notes', '2024-01-01', 1, '<p>Debian <b>release</b> steps</p>')"),
            QStringLiteral("insert into DOCUMENTS (ID, TITLE, \"DATE\", TYPEID, CONTENT) values "
                           "(2, 'Kernel', '2024-03-01', 1, '<div class=\"Debian\">kernel debian build</div>')"),
            QStringLiteral("insert into DOCUMENTS (ID, TITLE, \"DATE\", TYPEID, CONTENT) values "
                           "(3, 'Debian tips', '2023-05-01', 1, '<p>nothing here</p>')"),
            QStringLiteral("insert into DOCUMENTS (ID, TITLE, \"DATE\", TYPEID, CONTENT) values "
                           "(4, 'Misc', '2024-06-01', 1, '<p>unrelated</p>')"),
        });
    }

    void cleanupTestCase() { db_.reset(); }

    void search_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("out");
        const auto words = [](const char *line) { return QString::fromUtf8(line).split(QLatin1Char('|')); };
        QTest::newRow("stored HTML: markup text") << words("<b>release") << QStringLiteral("1\tInstall notes\n");
        // The attribute counts, the title does not; the table's order.
        QTest::newRow("stored HTML: case-sensitive")
            << words("Debian") << QStringLiteral("1\tInstall notes\n2\tKernel\n");
        QTest::newRow("stored HTML: lower case") << words("debian") << QStringLiteral("2\tKernel\n");
        QTest::newRow("stored HTML: words joined with a blank")
            << words("Debian|<b>release") << QStringLiteral("1\tInstall notes\n");
        QTest::newRow("stored HTML: no match") << words("Release") << QString();
        // The title hit first, then the bodies newest first; the attribute
        // is not read.
        QTest::newRow("text: case-insensitive, title first")
            << words("--text|debian") << QStringLiteral("3\tDebian tips\n2\tKernel\n1\tInstall notes\n");
        QTest::newRow("text: a word only in a title") << words("--text|TIPS") << QStringLiteral("3\tDebian tips\n");
        QTest::newRow("text: words in any order")
            << words("--text|release|DEBIAN") << QStringLiteral("1\tInstall notes\n");
        QTest::newRow("text: full-width letters") << words("--text|ｋｅｒｎｅｌ") << QStringLiteral("2\tKernel\n");
        QTest::newRow("text: markup is not text") << words("--text|div") << QString();
    }

    void search()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, out);
        const Run r = run(searchArguments(words));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, out);
    }

    void refusedOrWrong_data()
    {
        QTest::addColumn<QString>("file"); // under the temporary folder; empty: the test's database
        QTest::addColumn<QByteArray>("bytes"); // written there first, when not empty
        QTest::addColumn<QStringList>("arguments"); // %1: the file's path
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err"); // how standard error starts

        const auto args = [](const char *line) { return QString::fromUtf8(line).split(QLatin1Char('|')); };
        QTest::newRow("not a database") << QStringLiteral("junk.fdb") << QByteArray(8192, 'x')
                                        << args("search|--database|%1|x") << 1
                                        << QStringLiteral("无法把这个文件作为数据库打开");
        QTest::newRow("missing file") << QStringLiteral("absent.fdb") << QByteArray() << args("search|--database|%1|x")
                                      << 1 << QStringLiteral("数据库文件不存在");
        QTest::newRow("no words") << QString() << QByteArray() << args("search|--database|%1") << 2
                                  << QStringLiteral("参数有误：search 后面缺少");
        QTest::newRow("blank words for the text") << QString() << QByteArray() << args("search|--text|--database|%1| ")
                                                  << 2 << QStringLiteral("参数有误：search 后面缺少");
        QTest::newRow("unknown option") << QString() << QByteArray() << args("search|--database|%1|--bogus|x") << 2
                                        << QStringLiteral("参数有误：");
        QTest::newRow("a toolkit option is no word")
            << QString() << QByteArray() << args("search|--database|%1|-style|x") << 2 << QStringLiteral("参数有误：");
        QTest::newRow("--text without search")
            << QString() << QByteArray() << args("--text|--database|%1") << 2 << QStringLiteral("参数有误：--text");
        QTest::newRow("search with --restore")
            << QString() << QByteArray() << args("search|--restore|b.fbk|--database|%1|x") << 2
            << QStringLiteral("参数有误：search 不能");
    }

    void refusedOrWrong()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);

        QTemporaryDir dir;
        const QString path = file.isEmpty() ? db_->path() : dir.filePath(file);
        if (!bytes.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        for (QString &a : arguments)
            a.replace(QStringLiteral("%1"), path);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
        // Nothing was made in the folder's place.
        if (bytes.isEmpty() && !file.isEmpty())
            QVERIFY(!QFileInfo::exists(path));
    }

    // While the program holds the file, the engine lets no other process
    // open it: the command says why (nobody listening, or a listener that
    // gives no answer), or, with the program's channel, gets the same rows
    // from it.
    void answeredByTheProgramHoldingTheFile()
    {
        const QList<QStringList> searches{{QStringLiteral("Debian")},
                                          {QStringLiteral("--text"), QStringLiteral("debian")},
                                          {QStringLiteral("nowhere")}};
        QList<Run> direct;
        for (const QStringList &words : searches) {
            direct.append(run(searchArguments(words)));
            QCOMPARE(direct.last().exitCode, 0);
        }

        TmvlabDm dm(db_->path());
        {
            mv::KnowledgeBase kb(dm);
            // Attached, as the program is once its window shows.
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("select count(*) from DOCUMENTS"));
            q.open();
            q.close();
            const Run held = run(searchArguments({QStringLiteral("Debian")}));
            QCOMPARE(held.exitCode, 1);
            QCOMPARE(held.out, QString());
            QVERIFY2(held.err.contains(QStringLiteral("正被另一个进程打开")), qPrintable(held.err));

            {
                // Someone listens, but hangs up without an answer.
                QLocalServer mute;
                QVERIFY(mute.listen(mv::searchchannel::socketPath(runtime_.path(), db_->path())));
                connect(&mute, &QLocalServer::newConnection, &mute, [&mute] {
                    while (QLocalSocket *s = mute.nextPendingConnection())
                        s->abort();
                });
                const Run unanswered = run(searchArguments({QStringLiteral("Debian")}));
                QCOMPARE(unanswered.exitCode, 1);
                QCOMPARE(unanswered.out, QString());
                QVERIFY2(unanswered.err.contains(QStringLiteral("没有回答")), qPrintable(unanswered.err));
            }

            QString failure;
            mv::SearchChannelServer *server = mv::answerSearches(kb, runtime_.path(), &failure);
            QVERIFY2(server, qPrintable(failure));
            for (qsizetype i = 0; i < searches.size(); ++i) {
                const Run through = run(searchArguments(searches[i]));
                QVERIFY2(through.exitCode == 0, qPrintable(through.err));
                QCOMPARE(through.out, direct[i].out);
            }
            QVERIFY(!direct[0].out.isEmpty() && !direct[1].out.isEmpty());
            QTRY_COMPARE(server->connections(), 0);
        }
    }

    // The channel answers its own database only, and neither a long request
    // nor a client that sends nothing holds a connection.
    void channelBounds()
    {
        TmvlabDm dm(db_->path());
        mv::KnowledgeBase kb(dm);
        mv::SearchChannelServer *server = mv::answerSearches(kb, runtime_.path());
        QVERIFY(server);

        const auto exchange = [&](const QByteArray &sent) -> std::optional<mv::SearchAnswer> {
            QLocalSocket s;
            s.connectToServer(server->socketPath());
            if (!s.waitForConnected(2000))
                return std::nullopt;
            s.write(sent);
            QByteArray got;
            // Until the server closes the connection, which it always does.
            const QDeadlineTimer until(20000);
            while (s.state() != QLocalSocket::UnconnectedState && !until.hasExpired()) {
                QTest::qWait(20);
                got += s.readAll();
            }
            got += s.readAll();
            if (s.state() != QLocalSocket::UnconnectedState)
                return std::nullopt;
            if (got.isEmpty())
                return mv::SearchAnswer{{}, QStringLiteral("(closed)")};
            return mv::searchchannel::decodeAnswer(got);
        };

        mv::SearchRequest other{runtime_.filePath(QStringLiteral("other.fdb")), false, QStringLiteral("Debian")};
        std::optional<mv::SearchAnswer> a = exchange(mv::searchchannel::encodeRequest(other));
        QVERIFY(a && a->rows.isEmpty() && a->error.contains(QStringLiteral("不是这个数据库")));

        a = exchange(QByteArray(mv::searchchannel::MaxRequestBytes + 10, 'x'));
        QVERIFY(a && a->error.contains(QStringLiteral("太长")));

        a = exchange("{\"database\": 1}\n");
        QVERIFY(a && a->error.contains(QStringLiteral("格式不对")));

        QElapsedTimer silent;
        silent.start();
        a = exchange(QByteArray());
        QVERIFY(a && a->error == QStringLiteral("(closed)"));
        QVERIFY(silent.elapsed() >= mv::searchchannel::RequestTimeoutMs - 500);

        // And a good request still gets its rows.
        mv::SearchRequest own{db_->path(), false, QStringLiteral("<b>release")};
        a = exchange(mv::searchchannel::encodeRequest(own));
        QVERIFY(a && a->error.isEmpty());
        QCOMPARE(a->rows, (QList<mv::SearchAnswer::Row>{{QStringLiteral("1"), QStringLiteral("Install notes")}}));
        QTRY_COMPARE(server->connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSearchCommand)
#include "tst_searchcommand.moc"

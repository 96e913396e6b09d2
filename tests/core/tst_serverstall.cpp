// A server that stops answering without closing the connection, as one
// behind a proxy or a dead link does: the test's own relay on loopback
// forwards to the test's server until it is told to hold everything. The
// thread the window would run on keeps answering, an action fails after
// the calls' bound with the one message, and the next one, once the relay
// forwards again, goes through.

#include "store/UnitDM.h"
#include "events/changeevents.h"
#include "fbserver.h"
#include "db/fbsql.h"
#include "store/schema.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using mv::db::DbError;

namespace {

// Relays each connection to the server's port, on a thread of its own (so
// that a statement waiting on the test's thread does not hold it up).
// Held, it reads what comes but forwards none of it and closes nothing;
// released, it forwards what it held and goes on.
class Relay : public QObject
{
public:
    explicit Relay(int target) : target_(target) {}

    int listen()
    {
        connect(&server_, &QTcpServer::newConnection, this, &Relay::accept);
        return server_.listen(QHostAddress::LocalHost, 0) ? server_.serverPort() : 0;
    }

    void setHeld(bool held)
    {
        held_ = held;
        if (held)
            return;
        for (const auto &[client, upstream] : pairs_) {
            pump(client, upstream);
            pump(upstream, client);
        }
    }

private:
    void accept()
    {
        while (QTcpSocket *client = server_.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(this);
            QPointer<QTcpSocket> c(client), u(upstream);
            pairs_.append({c, u});
            connect(client, &QTcpSocket::readyRead, this, [=, this] { pump(c, u); });
            connect(upstream, &QTcpSocket::readyRead, this, [=, this] { pump(u, c); });
            connect(upstream, &QTcpSocket::connected, this, [=, this] { pump(c, u); });
            connect(client, &QTcpSocket::disconnected, this, [=] {
                if (u)
                    u->disconnectFromHost();
            });
            connect(upstream, &QTcpSocket::disconnected, this, [=] {
                if (c)
                    c->disconnectFromHost();
            });
            upstream->connectToHost(QHostAddress::LocalHost, quint16(target_));
        }
    }

    void pump(QTcpSocket *from, QTcpSocket *to)
    {
        if (held_ || !from || !to || to->state() != QAbstractSocket::ConnectedState)
            return;
        to->write(from->readAll());
    }

    int target_;
    bool held_ = false;
    QTcpServer server_{this};
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> pairs_;
};

class StallingProxy
{
public:
    explicit StallingProxy(int target) : relay_(new Relay(target))
    {
        relay_->moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            relay_, [this] { return relay_->listen(); }, Qt::BlockingQueuedConnection, &port_);
    }
    ~StallingProxy()
    {
        QMetaObject::invokeMethod(
            relay_, [this] { delete relay_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    int port() const { return port_; }
    void setHeld(bool held)
    {
        QMetaObject::invokeMethod(
            relay_, [this, held] { relay_->setHeld(held); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    Relay *relay_;
    int port_ = 0;
};

// The longest wait between the turns of a 100 ms timer on this thread
// while fn runs, and how often it turned; atTurn runs at each turn.
struct Turns {
    qint64 longest = 0;
    int count = 0;
};
Turns turnsDuring(const std::function<void()> &fn, const std::function<void(int)> &atTurn = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    Turns turns;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        turns.longest = std::max(turns.longest, clock.elapsed() - last);
        last = clock.elapsed();
        ++turns.count;
        if (atTurn)
            atTurn(turns.count);
    });
    tick.start();
    fn();
    turns.longest = std::max(turns.longest, clock.elapsed() - last);
    return turns;
}

// The longest wait between the turns of a 100 ms timer on this thread
// over ms: how long the window would not have answered.
qint64 longestGap(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    while (clock.elapsed() < ms)
        QTest::qWait(20);
    return std::max(longest, clock.elapsed() - last);
}

bool unreachable(const DbError &e)
{
    return e.message().startsWith(mv::db::ServerUnreachableText)
        && e.message().size() > mv::db::ServerUnreachableText.size();
}

constexpr int BoundMs = 2000;

} // namespace

class TestServerStall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void changeEventsLeaveTheThreadFree();
    void actionFailsAfterTheBoundAndTheNextAttaches_data();
    void actionFailsAfterTheBoundAndTheNextAttaches();
    void actionLeavesTheThreadAnswering();

private:
    mvtest::FbServer server_;
    std::unique_ptr<StallingProxy> proxy_;
    QString name_; // through the relay
    QString direct_; // the same database, straight to the server
};

void TestServerStall::initTestCase()
{
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
    mv::db::setServerLogin(mvtest::FbServer::User, mvtest::FbServer::password());
    mv::db::setServerCallTimeout(BoundMs);
    direct_ = server_.nameOf(QStringLiteral("stall.fdb"));
    mv::db::createDatabase(direct_, TmvlabDm::UserName, TmvlabDm::Password, mv::schemaStatements());
    proxy_ = std::make_unique<StallingProxy>(server_.port());
    QVERIFY(proxy_->port() > 0);
    name_ = QStringLiteral("127.0.0.1/%1:%2").arg(proxy_->port()).arg(server_.folder() + QStringLiteral("/stall.fdb"));
}

void TestServerStall::cleanupTestCase() { mv::db::setServerCallTimeout(mv::db::DefaultServerCallTimeoutMs); }

void TestServerStall::init() { proxy_->setHeld(false); }

void TestServerStall::changeEventsLeaveTheThreadFree()
{
    auto events = std::make_unique<mv::ChangeEvents>(name_);
    events->setRetryInterval(200);
    QTRY_VERIFY_WITH_TIMEOUT(events->listening(), 10000);

    // Held: the link is asked after every 200 ms and registered again after
    // each loss, all while this thread goes on.
    proxy_->setHeld(true);
    const qint64 gap = longestGap(BoundMs + 3000);
    qInfo("longest wait of this thread while the server was held: %lld ms", gap);
    QVERIFY2(gap < 1000, qPrintable(QString::number(gap)));
    // The held link was found lost within the bound.
    QVERIFY(!events->listening());

    // Released, it registers again by itself.
    proxy_->setHeld(false);
    QTRY_VERIFY_WITH_TIMEOUT(events->listening(), 10000);

    // Let go of while the server is held: nothing here waits for it.
    proxy_->setHeld(true);
    QTest::qWait(300);
    QElapsedTimer took;
    took.start();
    events.reset();
    QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
}

void TestServerStall::actionFailsAfterTheBoundAndTheNextAttaches_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("reading") << false;
    QTest::newRow("saving a change") << true;
}

void TestServerStall::actionFailsAfterTheBoundAndTheNextAttaches()
{
    QFETCH(bool, change);
    mv::db::Connection c(name_, TmvlabDm::UserName, TmvlabDm::Password);
    mv::db::Query q(c);
    const auto countTypes = [&] {
        q.setSql(QStringLiteral("select count(*) from type where typename = '停顿'"));
        q.open();
        const int n = q.field(0).toInt();
        q.close();
        return n;
    };
    const auto action = [&] {
        if (!change)
            return countTypes();
        c.runUnit([&] {
            q.setSql(QStringLiteral("insert into type (id, parentid, typename) "
                                    "select max(id) + 1, 1, '停顿' from type"));
            q.execute();
        });
        return 0;
    };
    const int before = countTypes();

    proxy_->setHeld(true);
    QElapsedTimer took;
    took.start();
    try {
        action();
        QFAIL("the action went through a held link");
    } catch (const DbError &e) {
        QVERIFY2(unreachable(e), qPrintable(e.message()));
    }
    qInfo("failed after %lld ms (bound %d ms)", took.elapsed(), BoundMs);
    QVERIFY(took.elapsed() >= BoundMs - 100);
    QVERIFY(took.elapsed() < BoundMs + 1500);

    // Forwarding again: the next action attaches afresh and goes through;
    // the failed change was not stored.
    proxy_->setHeld(false);
    action();
    QCOMPARE(countTypes(), change ? before + 1 : before);
}

QTEST_MAIN(TestServerStall)

// A statement of the user's action waits for the held server off this
// thread: the thread goes on with its timers (and the windows with their
// painting) until the bound; what an event asks of the same connection
// meanwhile is refused, not run inside the waiting action; the action then
// fails with the one message and the next goes through.
void TestServerStall::actionLeavesTheThreadAnswering()
{
    mv::db::Connection c(name_, TmvlabDm::UserName, TmvlabDm::Password);
    mv::db::Query q(c);
    const auto count = [&] {
        q.setSql(QStringLiteral("select count(*) from type"));
        q.open();
        const int n = q.field(0).toInt();
        q.close();
        return n;
    };
    const int before = count();

    proxy_->setHeld(true);
    QString failure;
    bool refused = false;
    QString refusedWith;
    const Turns turns = turnsDuring(
        [&] {
            try {
                count();
            } catch (const DbError &e) {
                failure = e.message();
            }
        },
        [&](int turn) {
            if (turn != 3)
                return;
            mv::db::Query other(c);
            other.setSql(QStringLiteral("select count(*) from documents"));
            try {
                other.open();
            } catch (const mv::db::ConnectionBusy &e) {
                refused = true;
                refusedWith = e.message();
            }
        });
    qInfo("longest wait of this thread during the held action: %lld ms, %d turns", turns.longest, turns.count);
    QVERIFY2(turns.longest < 1000, qPrintable(QString::number(turns.longest)));
    QVERIFY(turns.count >= BoundMs / 100 / 2);
    QVERIFY2(unreachable(DbError(failure)), qPrintable(failure));
    QVERIFY(refused);
    QVERIFY(!refusedWith.isEmpty());

    proxy_->setHeld(false);
    QCOMPARE(count(), before);
}

#include "tst_serverstall.moc"

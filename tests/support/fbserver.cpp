/*
 * Runs a private database server process for tests. prepare() builds a temporary root whose
 * configuration is written here and whose plugins, messages and character sets are links into the
 * installed server. It also picks a free loopback port and creates a security database with one
 * user through isql. start() points the environment at that root, prepares once, launches the
 * server and waits until its port accepts connections. kill() and the destructor stop the server,
 * and nameOf and nameOfPath build connection strings of the form host/port:path.
 */
#include "fbserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace mvtest {

namespace {

const QString ServerBinary = QStringLiteral("/usr/sbin/firebird");
const QString ServerRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString Isql = QStringLiteral("/usr/bin/isql-fb");
const QString LegacySecurityScript = QStringLiteral("/usr/share/firebird/3.0/security.sql");

// Port 0 lets the system choose a free port; the probe stops listening when it goes out of scope,
// leaving the port to the server.
int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Succeeds only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

const char *FbServer::password()
{
    // Made once per process, so every call returns the same text: four 32-bit random words, that
    // is 16 bytes, shown as 32 hex digits.
    static const QByteArray made = [] {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return bytes.toHex();
    }();
    return made.constData();
}

FbServer::FbServer() = default;

FbServer::~FbServer() { kill(); }

QString FbServer::nameOf(const QString &fileName) const { return nameOfPath(QDir(dir_.path()).filePath(fileName)); }

QString FbServer::nameOfPath(const QString &absolutePath) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(absolutePath);
}

bool FbServer::prepare(QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!QFileInfo(ServerBinary).isExecutable() || !QFileInfo(Isql).isExecutable())
        return fail(QStringLiteral("no server binary (%1) or %2").arg(ServerBinary, Isql));
    if (!dir_.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QDir d(dir_.path());
    // The server's own root: its configuration here, the rest (plugins,
    // messages, character sets) the installed one's.
    d.mkpath(QStringLiteral("root"));
    d.mkpath(QStringLiteral("lock"));
    for (const char *entry : {"plugins", "intl", "UDF", "lib", "firebird.msg", "plugins.conf"})
        QFile::link(QDir(ServerRoot).filePath(QLatin1String(entry)),
                    d.filePath(QStringLiteral("root/%1").arg(QLatin1String(entry))));
    port_ = freeLoopbackPort();
    if (port_ == 0)
        return fail(QStringLiteral("no free loopback port"));
    const QString security = d.filePath(QStringLiteral("security3.fdb"));
    // Any extra configuration is appended after the three settings written here.
    if (!writeFile(d.filePath(QStringLiteral("root/firebird.conf")),
                   QStringLiteral("SecurityDatabase = %1\nRemoteBindAddress = 127.0.0.1\nRemoteServicePort = %2\n")
                           .arg(security)
                           .arg(port_)
                           .toUtf8()
                       + extraConfig_)
        || !writeFile(d.filePath(QStringLiteral("root/databases.conf")), QByteArray()))
        return fail(QStringLiteral("cannot write the server's configuration"));

    // The security database, with the one user, made by the engine in a
    // process that reads this configuration.
    QProcess isql;
    // isql gets the server's environment, so it reads the same root; start() sets that environment
    // before calling prepare().
    isql.setProcessEnvironment(process_.processEnvironment());
    isql.start(Isql, {QStringLiteral("-q"), QStringLiteral("-user"), QLatin1String(User)});
    QByteArray script = QStringLiteral("create database '%1';\n").arg(security).toUtf8();
    // The login manager is chosen by the extra configuration, so the user is made in the way that
    // manager expects.
    if (extraConfig_.contains("Legacy_UserManager")) {
        // The old login's users live in tables of their own, which the
        // system's script makes (with its administrator, given our password).
        QFile tables(LegacySecurityScript);
        if (!tables.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read ") + LegacySecurityScript);
        script += tables.readAll() + "\nalter user " + User + " password '" + password() + "';\n";
    } else {
        script += QByteArray("create user ") + User + " password '" + password() + "';\n";
    }
    isql.write(script + "commit; quit;\n");
    isql.closeWriteChannel();
    // All three must hold: isql finished in time, it exited with 0, and the security file exists.
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0 || !QFileInfo::exists(security))
        return fail(QStringLiteral("security database not made: ")
                    + QString::fromLocal8Bit(isql.readAllStandardError()));
    prepared_ = true;
    return true;
}

bool FbServer::start(QString *why)
{
    // Calling start() on a running server does nothing and succeeds.
    if (running())
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), QDir(dir_.path()).filePath(QStringLiteral("root")));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), QDir(dir_.path()).filePath(QStringLiteral("lock")));
    process_.setProcessEnvironment(env);
    // prepare() runs only once per object; later starts reuse its root, port and security
    // database.
    if (!prepared_ && !prepare(why))
        return false;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes takes its server with it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The port comes from the configuration: given with -p, the server
    // would listen on every address instead of the one configured.
    process_.start(ServerBinary, QStringList());
    // Both the process and its port must come up. The merged output explains a failure, and the
    // half-started process is killed.
    if (!process_.waitForStarted(10000) || !waitForPort(15000)) {
        if (why)
            *why = QStringLiteral("the server did not start: ") + QString::fromLocal8Bit(process_.readAll());
        kill();
        return false;
    }
    return true;
}

bool FbServer::waitForPort(int ms) const
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Stops at once if the server has exited, rather than waiting out the deadline.
        if (process_.state() == QProcess::NotRunning)
            return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        // Each attempt waits up to 200 ms, with a 50 ms pause between attempts, until the deadline
        // given by the caller.
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void FbServer::kill()
{
    // Does nothing when no server is running, so the destructor can call it after a failed start
    // or a kill().
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(10000);
}

} // namespace mvtest

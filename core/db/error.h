#pragma once

// How the statement layer fails: every failure of the client or the server
// is a DbError. And which database names name a database on a server.

#include <QList>
#include <QString>

#include <stdexcept>

namespace mv::db {

// The sentence before the engine's text when a database server cannot be
// reached (stopped, or the network is down).
inline const QString ServerUnreachableText =
    QStringLiteral("无法连接数据库服务器：服务器没有运行、连不上，或者网络断了，这次操作没有完成。\n");

// Every failure of the client or the server arrives as this error, carrying
// the client's message text and, when the engine gave them, its error codes
// (the status vector's codes in order, the first one primary) and the
// system's error number.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message, const QList<qint64> &codes = {}, int osError = 0);
    QString message() const { return message_; }
    const QList<qint64> &codes() const { return codes_; }
    qint64 primaryCode() const { return codes_.value(0); }
    int osError() const { return osError_; }

private:
    QString message_;
    QList<qint64> codes_;
    int osError_ = 0;
};

// The connection is waiting for the server's answer to a call made for
// an action, and an event handled meanwhile asked it for another: that one
// is refused (it may try again once the call is done).
class ConnectionBusy : public DbError
{
public:
    ConnectionBusy();
};

// A database name that names a database on a server rather than a file on
// this machine: "inet://host[:port]/path", "host:path" or "host/port:path"
// (a host name, so that a path such as "/a:b/c.fdb" or "./a:b.fdb" stays a
// local file; the engine itself takes any name with a colon for a host's,
// so such a file cannot be opened in any case).
bool isServerName(const QString &name);

} // namespace mv::db

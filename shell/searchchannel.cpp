/*
 * Carries a search from a run without a window to the running program that has the same database
 * open, over a local socket whose name is derived from that database. A request and an answer are
 * each one line of compact JSON. ask connects, writes the request and reads up to the first
 * newline within its deadlines. SearchChannelServer accepts connections, collects one request line
 * from each, checks it and hands it to the answerer together with a Reply that writes the answer
 * and closes the connection; limits on connections, sizes and time keep an idle or oversized
 * client from holding the server.
 */
#include "searchchannel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace mv {

namespace searchchannel {

namespace {

const QString HtmlMode = QStringLiteral("html");
const QString TextMode = QStringLiteral("text");

std::optional<QJsonObject> objectOf(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Ends a connection at once, and whatever was started for it.
void drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

QByteArray lineOf(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

} // namespace

QString databaseKey(const QString &database)
{
    // canonicalFilePath is empty for a file that does not exist, so such a name is compared as
    // given; two spellings of one existing file give the same key.
    const QString canonical = QFileInfo(database).canonicalFilePath();
    return canonical.isEmpty() ? database : canonical;
}

QString socketPath(const QString &folder, const QString &database)
{
    // The first 32 hex digits of the SHA-256 of the key give a name of fixed length, whatever the
    // database path is.
    const QByteArray digest =
        QCryptographicHash::hash(databaseKey(database).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(folder).filePath(QStringLiteral("ProjectMvDocument-search-%1").arg(QString::fromLatin1(digest)));
}

QByteArray encodeRequest(const SearchRequest &request)
{
    return lineOf({{QStringLiteral("database"), request.database},
                   {QStringLiteral("mode"), request.text ? TextMode : HtmlMode},
                   {QStringLiteral("words"), request.words}});
}

std::optional<SearchRequest> decodeRequest(const QByteArray &line)
{
    const std::optional<QJsonObject> o = objectOf(line);
    if (!o)
        return std::nullopt;
    const QJsonValue database = o->value(QStringLiteral("database"));
    const QJsonValue mode = o->value(QStringLiteral("mode"));
    const QJsonValue words = o->value(QStringLiteral("words"));
    // A missing field, a field of the wrong type or a mode other than the two names rejects the
    // whole request.
    if (!database.isString() || !words.isString() || (mode != HtmlMode && mode != TextMode))
        return std::nullopt;
    return SearchRequest{database.toString(), mode == TextMode, words.toString()};
}

QByteArray encodeAnswer(const SearchAnswer &answer)
{
    // A non-empty error wins and no rows are sent; rows go out as [id, title] string pairs.
    if (!answer.error.isEmpty())
        return lineOf({{QStringLiteral("error"), answer.error}});
    QJsonArray rows;
    for (const SearchAnswer::Row &r : answer.rows)
        rows.append(QJsonArray{r.id, r.title});
    return lineOf({{QStringLiteral("rows"), rows}});
}

std::optional<SearchAnswer> decodeAnswer(const QByteArray &line)
{
    const std::optional<QJsonObject> o = objectOf(line);
    if (!o)
        return std::nullopt;
    SearchAnswer answer;
    if (const QJsonValue error = o->value(QStringLiteral("error")); error.isString()) {
        answer.error = error.toString();
        // An error without its text would read as no match.
        if (answer.error.isEmpty())
            return std::nullopt;
        return answer;
    }
    const QJsonValue rows = o->value(QStringLiteral("rows"));
    if (!rows.isArray())
        return std::nullopt;
    for (const QJsonValue &row : rows.toArray()) {
        const QJsonArray pair = row.toArray();
        // One malformed row rejects the whole answer rather than leaving a shorter list.
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return std::nullopt;
        answer.rows.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return answer;
}

Outcome ask(const QString &folder, const SearchRequest &request, int connectMs, int answerMs)
{
    Outcome out;
    QLocalSocket socket;
    socket.connectToServer(socketPath(folder, request.database));
    // reached stays false when nobody listens, which keeps "no running program" apart from a
    // failed answer (reached true, answer empty).
    if (!socket.waitForConnected(connectMs))
        return out;
    out.reached = true;
    socket.write(encodeRequest(request));
    const QDeadlineTimer deadline(answerMs);
    QByteArray received;
    while (!received.contains('\n')) {
        // Size and deadline are checked before each wait, so an endless or slow answer ends with
        // no answer.
        if (received.size() > MaxAnswerBytes || deadline.hasExpired())
            return out;
        // Each wait lasts at least 1 ms. A closed socket with nothing left ends the loop, and a
        // wait that timed out goes back to the deadline check.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            continue;
        }
        received += socket.readAll();
    }
    if (!received.endsWith('\n'))
        return out;
    out.answer = decodeAnswer(received);
    return out;
}

} // namespace searchchannel

SearchChannelServer::SearchChannelServer(const QString &database, Answerer answer, QObject *parent)
    : QObject(parent),
      database_(database),
      answer_(std::move(answer)),
      server_(new QLocalServer(this))
{
    // UserAccessOption limits access to the socket to the user running the server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(searchchannel::MaxConnections);
    connect(server_, &QLocalServer::newConnection, this, &SearchChannelServer::accept);
}

SearchChannelServer::~SearchChannelServer()
{
    // The sockets first: their ends call back into this.
    const QList<QLocalSocket *> sockets = findChildren<QLocalSocket *>();
    for (QLocalSocket *s : sockets) {
        s->disconnect(this);
        s->abort();
    }
}

QString SearchChannelServer::socketPath() const { return server_->fullServerName(); }

bool SearchChannelServer::listen(const QString &folder, QString *failure)
{
    const QString path = searchchannel::socketPath(folder, database_);
    if (server_->listen(path))
        return true;
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by a run that was killed, unless someone answers on it.
        QLocalSocket probe;
        probe.connectToServer(path);
        // Only a socket that nobody answers within 500 ms is removed and listened on again; a live
        // program keeps its socket, and this listen fails with the path in the message.
        if (!probe.waitForConnected(500)) {
            QLocalServer::removeServer(path);
            if (server_->listen(path))
                return true;
        }
    }
    if (failure)
        *failure = QDir::toNativeSeparators(path) + QStringLiteral(": ") + server_->errorString();
    return false;
}

void SearchChannelServer::accept()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Every pending socket is taken off the queue and parented to this, so the destructor
        // finds it; sockets beyond MaxConnections are cut at once.
        if (connections_ >= searchchannel::MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SearchChannelServer::serve(QLocalSocket *socket)
{
    ++connections_;
    // The count drops when the socket object is destroyed, whichever path ends it: disconnection,
    // a timer or a reply.
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // One byte beyond the limit is buffered, so an oversized request can be told apart from one
    // exactly at the limit.
    socket->setReadBufferSize(searchchannel::MaxRequestBytes + 1);

    // A client that sends nothing, or never reads its answer, holds nothing
    // for long.
    auto asked = std::make_shared<bool>(false);
    // Both timers are parented to the socket and die with it; the first spares a socket whose
    // request has arrived, and the second ends every connection after ConnectionTimeoutMs.
    QTimer::singleShot(searchchannel::RequestTimeoutMs, socket, [socket, asked] {
        if (!*asked)
            searchchannel::drop(socket);
    });
    QTimer::singleShot(searchchannel::ConnectionTimeoutMs, socket, [socket] { searchchannel::drop(socket); });

    const QPointer<QLocalSocket> guarded(socket);
    // The answerer may reply after the socket is gone, and the QPointer turns such a late reply
    // into nothing. After writing, the socket is closed, and it is cut after RequestTimeoutMs if
    // the client has not closed its end.
    const Reply reply = [guarded](const SearchAnswer &answer) {
        if (!guarded || guarded->state() != QLocalSocket::ConnectedState)
            return;
        guarded->write(searchchannel::encodeAnswer(answer));
        guarded->disconnectFromServer();
        const QPointer<QLocalSocket> later = guarded;
        QTimer::singleShot(searchchannel::RequestTimeoutMs, guarded.data(), [later] {
            if (later)
                searchchannel::drop(later.data());
        });
    };

    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, asked, reply] {
        if (*asked) {
            socket->readAll(); // one request per connection: the rest is dropped
            return;
        }
        *buffer += socket->read(searchchannel::MaxRequestBytes + 1 - buffer->size());
        // The read above keeps the buffer at no more than MaxRequestBytes + 1 bytes in total.
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0) {
            if (buffer->size() > searchchannel::MaxRequestBytes) {
                *asked = true;
                reply({{}, QCoreApplication::translate("SearchChannel", "查找请求太长，没有处理。")});
            }
            return;
        }
        *asked = true;
        // asked is set before any reply, so later data and the request timer are ignored from here
        // on; bytes after the first newline are thrown away with the buffer.
        const std::optional<SearchRequest> request = searchchannel::decodeRequest(buffer->left(end));
        buffer->clear();
        if (!request) {
            reply({{}, QCoreApplication::translate("SearchChannel", "查找请求的格式不对，没有处理。")});
            return;
        }
        if (searchchannel::databaseKey(request->database) != searchchannel::databaseKey(database_)) {
            reply({{}, QCoreApplication::translate("SearchChannel", "运行中的程序打开的不是这个数据库。")});
            return;
        }
        // The answerer gets the reply and the socket, and may reply now or later.
        answer_(*request, reply, socket);
    });
}

} // namespace mv

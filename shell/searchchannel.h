#pragma once

// The local channel over which a search from the command line asks the
// running program, which holds the database file open (the embedded engine
// lets one process at a time have it), for the rows of a search. The
// program listens on a local socket in the user's private folder (see
// SingleInstanceLock::lockDirectory(), which only this user can reach),
// named from the database's path; the command sends one request line and
// reads one answer line, and the program closes the connection.
//
// Both lines are JSON objects, in UTF-8, ending in "\n":
//   request: {"database": PATH, "mode": "html" | "text", "words": TEXT}
//   answer:  {"rows": [[ID, TITLE], ...]}  or  {"error": MESSAGE}
//
// Only searches travel here: nothing in a request can make the program
// write. Nothing here knows the program's data: the server hands each
// request to a function of its owner's.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace mv {

struct SearchRequest {
    QString database;
    bool text = false; // the search over the visible text; else the stored HTML
    QString words;
};

struct SearchAnswer {
    struct Row {
        QString id;
        QString title;
        bool operator==(const Row &) const = default;
    };
    QList<Row> rows;
    QString error; // not empty: the search failed, rows is empty
};

namespace searchchannel {

// A request line longer than this is refused unread.
inline constexpr qint64 MaxRequestBytes = 64 * 1024;
// An answer longer than this is taken for a broken one.
inline constexpr qint64 MaxAnswerBytes = 256LL * 1024 * 1024;
// A client has this long to send its request.
inline constexpr int RequestTimeoutMs = 5000;
// A connection lasts no longer than this, whatever it waits for (an index
// of the visible text may first have to be built).
inline constexpr int ConnectionTimeoutMs = 11 * 60 * 1000;
// Connections beyond these are closed at once.
inline constexpr int MaxConnections = 8;

// The key the channel is named from: the file's canonical path when it
// exists, otherwise the name as given (a server's database name).
QString databaseKey(const QString &database);
// The socket's full path for database inside folder.
QString socketPath(const QString &folder, const QString &database);

QByteArray encodeRequest(const SearchRequest &request);
std::optional<SearchRequest> decodeRequest(const QByteArray &line);
QByteArray encodeAnswer(const SearchAnswer &answer);
std::optional<SearchAnswer> decodeAnswer(const QByteArray &line);

struct Outcome {
    // Someone listened on the socket (even if no answer came).
    bool reached = false;
    // The answer, when a whole one came in time.
    std::optional<SearchAnswer> answer;
};

// Asks whoever listens for database in folder: a connection is given up
// after connectMs, an answer after answerMs. Waits on its own; needs no
// event loop running.
Outcome ask(const QString &folder, const SearchRequest &request, int connectMs, int answerMs);

} // namespace searchchannel

// The program's end of the channel: answers the requests for its own
// database through answer, which calls reply once (later is fine; a reply
// for a connection gone meanwhile goes nowhere). What answer starts for a
// request should be a child of connection, which goes (and takes it along)
// when the client does or the connection's time is up.
class SearchChannelServer : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const SearchAnswer &)>;
    using Answerer = std::function<void(const SearchRequest &, const Reply &, QObject *connection)>;

    SearchChannelServer(const QString &database, Answerer answer, QObject *parent = nullptr);
    ~SearchChannelServer() override;

    // Listens in folder. False, with the reason in failure, when it cannot.
    bool listen(const QString &folder, QString *failure = nullptr);
    QString socketPath() const;
    int connections() const { return connections_; }

private:
    void accept();
    void serve(QLocalSocket *socket);

    QString database_;
    Answerer answer_;
    QLocalServer *server_;
    int connections_ = 0;
};

} // namespace mv

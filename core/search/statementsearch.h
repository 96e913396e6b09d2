#pragma once

#include "store/documentrow.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The search's statement in the background on a connection of its own, for
// the searches the index cannot answer (before it is built, or after it
// failed): the statement reads every document's content, which at a hundred
// thousand documents takes a second or more, and the window goes on
// answering meanwhile. Only the latest request counts: a new one supersedes
// the one running, which is cancelled in the database and never delivered.
// One statement runs at a time; the next request starts when it has ended.
// Ending the search cancels the statement running and waits for nothing.
class StatementSearch : public QObject
{
    Q_OBJECT
public:
    explicit StatementSearch(const QString &databasePath, QObject *parent = nullptr);
    ~StatementSearch() override;

    // Searches for needle (stored bytes); finished(ticket) follows, unless a
    // later start() or cancel() came first.
    void start(quint64 ticket, const QByteArray &needle);
    // Drops the request there is: nothing more is delivered for it.
    void cancel();

    // The rows of the request finished() was just emitted for.
    std::vector<DocumentRow> takeRows() { return std::move(rows_); }

    // For tests: runs in the background once the search is connected,
    // before each statement.
    void setStatementHook(std::function<void()> hook) { hook_ = std::move(hook); }

signals:
    // error is empty when the rows are there.
    void finished(quint64 ticket, const QString &error);

private:
    struct Request {
        quint64 ticket;
        QByteArray needle;
    };
    struct Outcome {
        quint64 ticket = 0;
        std::vector<DocumentRow> rows;
        QString error;
    };
    // What the statement running shares with this (see the .cpp).
    struct Shared;
    static Outcome run(const std::shared_ptr<Shared> &shared, const Request &r, const std::function<void()> &hook);
    void runNext();
    void ended(Outcome outcome);

    std::function<void()> hook_;
    std::shared_ptr<Shared> shared_;
    std::optional<Request> next_;
    bool running_ = false; // a statement is out
    std::vector<DocumentRow> rows_;
};

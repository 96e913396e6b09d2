#pragma once

// One search over a knowledge base for a caller outside the windows (the
// command line's search, in its own process or through the running
// program's channel): the rows the document list would show, in its order.

#include "searchchannel.h"

#include <QObject>

#include <functional>

class DocumentListing;
class QTimer;

namespace mv {

class KnowledgeBase;

class KnowledgeBaseSearch : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const SearchAnswer &)>;

    // How long each kind of search waits for its index.
    struct Waits {
        // The stored HTML: after this the search asks the database (in the
        // background, on a connection of its own) instead.
        int indexMs = 2000;
        // The visible text, which has no statement: after this the search
        // fails.
        int textIndexMs = 10 * 60 * 1000;
    };

    KnowledgeBaseSearch(KnowledgeBase &knowledgeBase, const SearchRequest &request, QObject *parent = nullptr);

    // Runs the search; done is called once, on this thread, never from
    // within start().
    void start(const Waits &waits, Done done);

private:
    void htmlFromIndexOrWait();
    void htmlFromStatement();
    void textFromIndexOrWait();
    void finishWithRows();
    void finish(const SearchAnswer &answer);

    KnowledgeBase &kb_;
    SearchRequest request_;
    DocumentListing *listing_;
    QTimer *bound_;
    Done done_;
    bool asked_ = false; // the statement search is under way
    bool finished_ = false;
};

// The program's end of the channel: answers the searches of kb's database
// asked in folder with a KnowledgeBaseSearch each. The server is a child of
// kb. Null, with the reason in failure, when it cannot listen.
SearchChannelServer *answerSearches(KnowledgeBase &kb, const QString &folder, QString *failure = nullptr);

} // namespace mv

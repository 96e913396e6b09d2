#include "knowledgebasesearch.h"

#include "db/error.h"
#include "knowledgebase/knowledgebase.h"
#include "listing/documentlisting.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"

#include <QCoreApplication>
#include <QTimer>

namespace mv {

KnowledgeBaseSearch::KnowledgeBaseSearch(KnowledgeBase &knowledgeBase, const SearchRequest &request, QObject *parent)
    : QObject(parent),
      kb_(knowledgeBase),
      request_(request),
      listing_(new DocumentListing(this)),
      bound_(new QTimer(this))
{
    bound_->setSingleShot(true);
}

void KnowledgeBaseSearch::start(const Waits &waits, Done done)
{
    done_ = std::move(done);
    if (request_.text) {
        connect(bound_, &QTimer::timeout, this, [this] {
            finish(
                {{}, QCoreApplication::translate("SearchCommand", "等待文档可见文字的索引超时，这次查找没有完成。")});
        });
        bound_->start(waits.textIndexMs);
        connect(&kb_.textIndexer(), &SearchIndexer::ready, this, &KnowledgeBaseSearch::textFromIndexOrWait);
        connect(&kb_.textIndexer(), &SearchIndexer::failed, this, [this](const QString &message) {
            finish({{}, QCoreApplication::translate("SearchCommand", "文档可见文字的索引没有建成：%1").arg(message)});
        });
        listing_->setTextIndexer(&kb_.textIndexer());
        // Queued: done never runs inside start().
        QMetaObject::invokeMethod(this, &KnowledgeBaseSearch::textFromIndexOrWait, Qt::QueuedConnection);
        return;
    }
    connect(bound_, &QTimer::timeout, this, &KnowledgeBaseSearch::htmlFromStatement);
    bound_->start(waits.indexMs);
    connect(&kb_.indexer(), &SearchIndexer::ready, this, &KnowledgeBaseSearch::htmlFromIndexOrWait);
    connect(&kb_.indexer(), &SearchIndexer::failed, this, &KnowledgeBaseSearch::htmlFromStatement);
    QMetaObject::invokeMethod(this, &KnowledgeBaseSearch::htmlFromIndexOrWait, Qt::QueuedConnection);
}

void KnowledgeBaseSearch::htmlFromIndexOrWait()
{
    if (finished_ || asked_)
        return;
    if (!kb_.indexer().current()) {
        // Opened from its file in a moment, as a rule; built, it takes
        // longer than the bound, and the database answers instead.
        kb_.indexer().start();
        return;
    }
    listing_->setIndexer(&kb_.indexer());
    try {
        listing_->openSearch(kb_.dataModule(), request_.words);
    } catch (const db::DbError &e) {
        finish({{}, e.message()});
        return;
    }
    // From the index, or, when it could not answer (a damaged block, being
    // made again), from the statement run just now.
    finishWithRows();
}

void KnowledgeBaseSearch::htmlFromStatement()
{
    if (finished_ || asked_)
        return;
    asked_ = true;
    bound_->stop();
    listing_->close();
    listing_->setIndexer(nullptr);
    listing_->setStatementSearch(new StatementSearch(kb_.databaseName(), this));
    auto failure = std::make_shared<QString>();
    connect(listing_, &DocumentListing::searchFailed, this, [failure](const QString &message) { *failure = message; });
    connect(listing_, &DocumentListing::searchFinished, this, [this, failure] {
        if (failure->isEmpty())
            finishWithRows();
        else
            finish({{}, *failure});
    });
    listing_->openSearch(kb_.dataModule(), request_.words);
}

void KnowledgeBaseSearch::textFromIndexOrWait()
{
    if (finished_)
        return;
    listing_->openTextSearch(request_.words);
    // Until the index is ready the listing waits, and so does this.
    if (!listing_->searching())
        finishWithRows();
}

void KnowledgeBaseSearch::finishWithRows()
{
    SearchAnswer answer;
    answer.rows.reserve(listing_->size());
    for (int r = 0; r < listing_->size(); ++r) {
        const DocumentListing::Row row = listing_->row(r);
        answer.rows.append({row.id, row.title});
    }
    finish(answer);
}

void KnowledgeBaseSearch::finish(const SearchAnswer &answer)
{
    if (finished_)
        return;
    finished_ = true;
    bound_->stop();
    // Nothing of this search holds an index or a statement any longer.
    listing_->close();
    if (done_)
        done_(answer);
}

SearchChannelServer *answerSearches(KnowledgeBase &kb, const QString &folder, QString *failure)
{
    auto *server = new SearchChannelServer(
        kb.databaseName(),
        [&kb](const SearchRequest &request, const SearchChannelServer::Reply &reply, QObject *connection) {
            // Gone with the connection: a client that leaves stops its search.
            auto *search = new KnowledgeBaseSearch(kb, request, connection);
            search->start({}, [search, reply](const SearchAnswer &answer) {
                reply(answer);
                search->deleteLater();
            });
        },
        &kb);
    if (!server->listen(folder, failure)) {
        delete server;
        return nullptr;
    }
    return server;
}

} // namespace mv

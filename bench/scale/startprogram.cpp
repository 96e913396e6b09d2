// The program's own start-up, built as the program is (the same libraries,
// the windows module loaded later), with a database of the benchmark's
// choosing. Prints "SHOWN" at the main window's first paint, "TREE" once its
// tree has been painted with nodes and "MODULE" once the windows module is
// loaded, then ends.
//   bench-startprogram DBPATH
//   bench-startprogram DBPATH --stalls   then for 3 s more, prints "STALL n":
//                                        the longest the event loop did not
//                                        answer (ms) after the tree
//   bench-startprogram DBPATH --search   then, once the search index is
//                                        ready, types a search: prints
//                                        "SEARCHED ms" (from the window
//                                        shown to its rows from the index)
//                                        and, once the windows module is
//                                        loaded too and a second has passed,
//                                        "MEMORY anon file" (resident kB)
//   bench-startprogram DBPATH --search-text  the same in the search over
//                                        the visible text
//   bench-startprogram --empty     one empty window, shown by this program
#include "knowledgebase/knowledgebase.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "listing/documentquery.h"
#include "search/searchindexer.h"
#include "searchmode.h"
#include "mvapplication.h"
#include "startup.h"
#include "treeview.h"
#include "windowsloader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <algorithm>
#include <memory>

namespace {

void say(const char *what)
{
    std::puts(what);
    std::fflush(stdout);
}

// Watches the paints of every widget of a window (a window covered by its
// children gets none itself).
class PaintWatch : public QObject
{
public:
    enum class After { Module, Stalls, Search };
    // The search typed is one over the visible text.
    bool visibleText_ = false;
    PaintWatch(QWidget *window, QTreeWidget *tree, After after = After::Module)
        : window_(window),
          tree_(tree),
          stalls_(after == After::Stalls),
          search_(after == After::Search)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (e->type() == QEvent::Paint && w && w->window() == window_) {
            if (!shown_) {
                shown_ = true;
                say("SHOWN");
                if (search_) {
                    sinceShown_.start();
                    QTimer::singleShot(1, this, &PaintWatch::searchWhenReady);
                }
                if (!tree_)
                    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            }
            if (tree_ && w == tree_->viewport() && tree_->topLevelItemCount() > 0) {
                say("TREE");
                qApp->removeEventFilter(this);
                if (stalls_)
                    watchStalls();
                waitForModule();
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    void waitForModule()
    {
        if (mv::WindowsModule::isLoaded()) {
            say("MODULE");
            if (!stalls_ && !search_)
                QCoreApplication::exit(0);
            moduleLoaded_ = true;
            return;
        }
        QTimer::singleShot(1, this, &PaintWatch::waitForModule);
    }

    void watchStalls()
    {
        auto *tick = new QTimer(this);
        tick->setInterval(1);
        auto last = std::make_shared<QElapsedTimer>();
        auto longest = std::make_shared<double>(0);
        last->start();
        connect(tick, &QTimer::timeout, this, [last, longest] {
            *longest = std::max(*longest, last->nsecsElapsed() / 1e6);
            last->restart();
        });
        tick->start();
        QTimer::singleShot(3000, this, [longest] {
            std::printf("STALL %.1f\n", *longest);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

    // As a user would: the search box shown, a word typed once the index
    // is there.
    void searchWhenReady()
    {
        SearchIndexer *indexer = visibleText_ ? fmDocumentList->TextIndexer1 : fmDocumentList->SearchIndexer1;
        if (!indexer->index()) {
            QTimer::singleShot(1, this, &PaintWatch::searchWhenReady);
            return;
        }
        fmDocumentList->SpeedButton1->click();
        fmDocumentList->SearchMode->setChecked(visibleText_);
        fmDocumentList->EdFind->setText(QStringLiteral("数据库"));
        fmDocumentList->repaint();
        std::printf("SEARCHED %.1f %s\n", sinceShown_.nsecsElapsed() / 1e6,
                    fmDocumentList->IBQueryDocument->answeredFromIndex() ? "index" : "statement");
        std::fflush(stdout);
        QTimer::singleShot(1000, this, &PaintWatch::memoryWhenSettled);
    }

    void memoryWhenSettled()
    {
        // Both indexes ready: what the program holds with both modes.
        if (!moduleLoaded_ || !fmDocumentList->SearchIndexer1->index() || !fmDocumentList->TextIndexer1->index()) {
            QTimer::singleShot(100, this, &PaintWatch::memoryWhenSettled);
            return;
        }
        QFile f(QStringLiteral("/proc/self/status"));
        QByteArray anon = "-1", file = "-1";
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() >= 2 && parts[0] == "RssAnon:")
                    anon = parts[1];
                if (parts.size() >= 2 && parts[0] == "RssFile:")
                    file = parts[1];
            }
        }
        std::printf("MEMORY %s %s\n", anon.constData(), file.constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QWidget *window_;
    QTreeWidget *tree_;
    bool stalls_;
    bool search_;
    bool shown_ = false;
    bool moduleLoaded_ = false;
    QElapsedTimer sinceShown_;
};

} // namespace

int main(int argc, char **argv)
{
    mv::Application app(argc, argv);
    if (argc < 2)
        return 2;
    if (qstrcmp(argv[1], "--empty") == 0) {
        QWidget w;
        w.resize(781, 568);
        PaintWatch watch(&w, nullptr);
        w.show();
        return app.exec();
    }
    const QString db = QString::fromLocal8Bit(argv[1]);
    std::unique_ptr<PaintWatch> watch;
    std::unique_ptr<TmvlabDm> dataModule;
    std::unique_ptr<mv::KnowledgeBase> base;
    return mv::runStartUp({
        [&] {
            // As main() does it.
            dataModule = std::make_unique<TmvlabDm>(db);
            base = std::make_unique<mv::KnowledgeBase>(*dataModule);
            fmDocumentList = new TfmDocumentList(base.get(), nullptr, TfmDocumentList::TreeLoading::AfterFirstPaint);
            mv::connectProgramCommands(fmDocumentList);
            const QByteArray after = argc > 2 ? QByteArray(argv[2]) : QByteArray();
            watch = std::make_unique<PaintWatch>(fmDocumentList, fmDocumentList->RzTreeView1,
                                                 after == "--stalls" ? PaintWatch::After::Stalls
                                                     : after == "--search" || after == "--search-text"
                                                     ? PaintWatch::After::Search
                                                     : PaintWatch::After::Module);
            watch->visibleText_ = after == "--search-text";
            fmDocumentList->show();
        },
        [&] {
            delete fmDocumentList;
            base.reset();
            dataModule.reset();
        },
    });
}

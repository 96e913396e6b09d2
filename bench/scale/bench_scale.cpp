// Speed at scale, each figure beside its anchor measured in the same run:
//  - search: keystroke to rows shown with the index, and the plain LIKE
//    statement for the same texts; the index's build time and memory;
//  - a click on a 5,000-category subtree with 20,000 documents;
//  - loading and building the tree of 10,000 categories;
//  - start-up to the main window shown, against a bare Qt window;
//  - the second opening of a 100 KB document in the editor, against a bare
//    web view loading about:blank.
//
//   bench-scale [DBPATH] [--server] [--only search|click|tree|startup|editor|fts5|text]...
// text measures the search over the visible text alone, its index opened
// from the file when there is one; fts5text SQLite FTS5 on the visible text
// alone.
// fts5 (SQLite's full-text index beside ours) runs only when named. With
// --server the database is served by a server of the bench's own on a
// loopback port and every figure but start-up is taken through it.
// Without DBPATH the data (10,000 categories, 100,000 documents, a subtree
// of 5,000 categories holding 20,000) is generated in a temporary folder.

#include "knowledgebase/knowledgebase.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "UnitTemp.h"
#include "categorymodel.h"
#include "dialogs.h"
#include "startup.h"
#include "treeview.h"
#include "uHtmlDocument.h"
#include "uHtmlEdit.h"
#include "documentlistmodel.h"
#include "listing/documentquery.h"
#include "text/gbkcodec.h"
#include "text/visibletext.h"
#include "generator.h"
#include "mvapplication.h"
#include "search/searchindexer.h"
#include "fbserver.h"
#include "db/fbsql.h"

#include <QDir>
#include <QSemaphore>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QLineEdit>
#include <QToolButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

#if defined(MV_BENCH_FTS5)
#include <sqlite3.h>
#endif

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template<typename F>
double timeMs(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

struct Figure {
    QString name;
    double ours;
    double anchor;
    QString anchorName;
    QString goal;
};
std::vector<Figure> figures;

// The figures of the persistent index, for the closing line.
struct IndexFigures {
    double rebuildMs = -1; // a full build, no file beside the database
    double readyMs = -1; // a start with the file: window shown to the first search answered from the index
    double medianMs = -1; // keystroke to rows shown
    double worstMs = -1;
    double privateBytes = -1; // the process's private (anonymous) resident memory once the index is ready
    double diskBytes = -1;
    double textBytes = -1; // the documents' stored text
    double programReadyMs = -1; // the same in the program's own process, the index started as it starts it
    double programPrivateBytes = -1;
} indexFigures;

// The same for the index of the visible text; its text is the folded
// visible text, the stored text is indexFigures'.
struct TextFigures {
    double rebuildMs = -1;
    double readyMs = -1;
    double programReadyMs = -1;
    double medianMs = -1;
    double worstMs = -1;
    double diskBytes = -1;
    double textBytes = -1;
    double snippetsMedianMs = -1; // keystroke to the snippets painted
    double snippetsWorstMs = -1;
} textFigures;

// Typed in the search over the visible text: the words above, as a reader
// types them (any case, full width, several words), and what only the
// markup holds.
const char *const TypedText[] = {"数据库",     "会议记录", "firebird", "ＴＣＰ", "的",   "项目 计划",
                                 "服务器 tcp", "80%",      "zqxj",     "2026",   "学生", "color"};

// Resident memory of this process from the kernel's view, in bytes: the
// private (anonymous) part, and the part mapped from files.
std::pair<double, double> residentMemory()
{
    QFile f(QStringLiteral("/proc/self/status"));
    double anon = -1, file = -1;
    if (!f.open(QIODevice::ReadOnly))
        return {anon, file};
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "RssAnon:")
            anon = parts[1].toDouble() * 1024;
        if (parts.size() >= 2 && parts[0] == "RssFile:")
            file = parts[1].toDouble() * 1024;
    }
    return {anon, file};
}

void note(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Starts a program with a runtime folder of the benchmark's, so that its
// single-instance lock never meets the user's.
void startIn(QProcess &p, const QString &program, const QStringList &args, const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // The search mode the program remembers stays the benchmark's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir);
    p.setProcessEnvironment(env);
    p.start(program, args);
}

// Wall time from starting the process to each of the marks it prints
// ("SHOWN", "TREE", "MODULE"), in ms; -1 for a mark it did not print.
std::vector<double> timeMarks(const QString &program, const QStringList &args, const QString &runtimeDir)
{
    static const char *const marks[] = {"SHOWN", "TREE", "MODULE"};
    QProcess p;
    QElapsedTimer t;
    t.start();
    startIn(p, program, args, runtimeDir);
    QByteArray seen;
    std::vector<double> at(3, -1);
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        if (!p.waitForReadyRead(120000) && !p.bytesAvailable())
            break;
        seen += p.readAllStandardOutput();
        for (int i = 0; i < 3; ++i)
            if (at[i] < 0 && seen.contains(marks[i]))
                at[i] = t.nsecsElapsed() / 1e6;
    }
    if (!p.waitForFinished(120000)) {
        p.kill(); // the next start must not find the lock held
        p.waitForFinished();
    }
    return at;
}

// The anchor is bench-emptywindow, a program that links Qt Widgets alone.
// Ours is bench-startprogram, built as the program is, with the benchmark's
// database; the same program showing one empty window is printed beside it.
void benchStartUp(const QString &db, const QString &runtimeDir)
{
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString bare = dir.filePath(QStringLiteral("bench-emptywindow"));
    const QString ours = dir.filePath(QStringLiteral("bench-startprogram"));
    // The captions the main window paints at its first paint: its category
    // strip's and the list's column titles.
    QStringList captionArgs{QStringLiteral("--caption"), QStringLiteral("    文档类别")};
    for (int c = 0; c < DocumentQuery::ColumnCount; ++c)
        captionArgs << DocumentListModel::label(c);
    // Alternate the programs so that all of them meet the same machine.
    std::vector<double> empty, caption, linked, program, tree, module;
    timeMarks(ours, {db}, runtimeDir); // warms the file cache
    timeMarks(ours, {QStringLiteral("--empty")}, runtimeDir);
    timeMarks(bare, {}, runtimeDir);
    for (int i = 0; i < 7; ++i) {
        empty.push_back(timeMarks(bare, {}, runtimeDir)[0]);
        caption.push_back(timeMarks(bare, captionArgs, runtimeDir)[0]);
        linked.push_back(timeMarks(ours, {QStringLiteral("--empty")}, runtimeDir)[0]);
        const std::vector<double> at = timeMarks(ours, {db}, runtimeDir);
        program.push_back(at[0]);
        tree.push_back(at[1]);
        module.push_back(at[2]);
    }
    // Once more, for what comes after: the module, the engine's first page,
    // the index build starting.
    {
        QProcess p;
        startIn(p, ours, {db, QStringLiteral("--stalls")}, runtimeDir);
        p.waitForFinished(60000);
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype at = out.indexOf("STALL ");
        if (at >= 0)
            note(QStringLiteral("  the longest the window did not answer in the 3 s after its tree: %1 ms")
                     .arg(QString::fromLatin1(out.mid(at + 6).trimmed())));
    }
    note(QStringLiteral(
             "  start-up: window shown %1 ms, its tree of 10,000 categories shown %2 ms, the windows module "
             "(web engine) loaded %3 ms; an empty window shown by a program linking what ours links %4 ms; "
             "the bare window painting the same Chinese captions %5 ms, painting nothing %6 ms (medians of 7)")
             .arg(median(program), 0, 'f', 1)
             .arg(median(tree), 0, 'f', 1)
             .arg(median(module), 0, 'f', 1)
             .arg(median(linked), 0, 'f', 1)
             .arg(median(caption), 0, 'f', 1)
             .arg(median(empty), 0, 'f', 1));
    figures.push_back({QStringLiteral("start-up to main window shown (median of 7)"), median(program), median(caption),
                       QStringLiteral("bare window, same captions"), QStringLiteral("ratio <= 1.5")});
}

double treeMs(TmvlabDm &dm)
{
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        mv::TreeView tree;
        t.push_back(timeMs([&] {
            TArr arr;
            LoadCategories(dm, arr);
            BuildCategoryTree(&tree, arr);
        }));
    }
    return median(t);
}

// The anchor is ten times the tree of 1,000 categories: linear growth
// gives a ratio near 1.
void benchTree(TmvlabDm &dm, const QString &folder)
{
    const QString small = QDir(folder).filePath(QStringLiteral("tree1000.fdb"));
    QFile::remove(small);
    mvbench::generate(small, 1000, 0, 7);
    double thousand = 0;
    {
        TmvlabDm smallDm(small);
        treeMs(smallDm); // the same warm state as the large one
        thousand = treeMs(smallDm);
    }
    QFile::remove(small);
    figures.push_back({QStringLiteral("tree of 10,000 categories loaded and built"), treeMs(dm), 10 * thousand,
                       QStringLiteral("10 x the tree of 1,000"), QStringLiteral("linear: ratio near 1")});
}

double clickMs(TfmDocumentList &w)
{
    QTreeWidgetItem *two =
        w.RzTreeView1->findItems(QStringLiteral("2 "), Qt::MatchStartsWith | Qt::MatchRecursive).value(0);
    if (!two) {
        note(QStringLiteral("category 2 not found"));
        return 0;
    }
    std::vector<double> clicks;
    for (int i = 0; i < 7; ++i) {
        w.RzTreeView1->setCurrentItem(two);
        clicks.push_back(timeMs([&] {
            w.RzTreeView1Click();
            w.DBGridEh1->repaint();
        }));
    }
    note(QStringLiteral("  click %1: %2 ms, %3 rows, %4 statement(s)")
             .arg(w.IBQueryDocument->answeredFromIndex() ? QStringLiteral("with the index")
                                                         : QStringLiteral("before the index is ready"))
             .arg(median(clicks), 0, 'f', 1)
             .arg(w.IBQueryDocument->rowCount())
             .arg(w.IBQueryDocument->lastStatements().size()));
    return median(clicks);
}

// Construct the editor on dm in edit mode, show it, until the whole document
// is laid out and editable.
double openEditable(TmvlabDm &dm, const QString &id)
{
    std::unique_ptr<TfmTemp> ed;
    QElapsedTimer t;
    t.start();
    double built = 0, shown = 0;
    const double all = timeMs([&] {
        ed.reset(new TfmTemp(nullptr, id + QStringLiteral("-Edit-none"), dm));
        built = t.nsecsElapsed() / 1e6;
        ed->show();
        QTest::qWaitForWindowExposed(ed.get());
        shown = t.nsecsElapsed() / 1e6;
        ed->sbEdit->click();
        for (int i = 0; i < 5000; ++i) {
            const bool ready = ed->HtmlEdit1->Document()
                                   ->Evaluate(QStringLiteral("var e = document.getElementById('last');"
                                                             "return !!e && e.getBoundingClientRect().height > 0"
                                                             " && document.designMode === 'on';"))
                                   .toBool();
            if (ready)
                break;
            QTest::qWait(1);
        }
    });
    note(QStringLiteral("  editor: %1 ms (built and row read %2 ms, shown %3 ms)")
             .arg(all, 0, 'f', 1)
             .arg(built, 0, 'f', 1)
             .arg(shown, 0, 'f', 1));
    return all;
}

double openBlank()
{
    std::unique_ptr<QWebEngineView> view;
    return timeMs([&] {
        view = std::make_unique<QWebEngineView>();
        view->resize(839, 400);
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        view->load(QUrl(QStringLiteral("about:blank")));
        view->show();
        QTest::qWaitForWindowExposed(view.get());
        if (loaded.isEmpty())
            loaded.wait(30000);
    });
}

// A bare view given the same document, until it is laid out.
double openBlankWith(const QString &body)
{
    std::unique_ptr<QWebEngineView> view;
    return timeMs([&] {
        view = std::make_unique<QWebEngineView>();
        view->resize(839, 400);
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        view->setHtml(QStringLiteral("<html><head><meta charset=utf-8></head>") + body + QStringLiteral("</html>"));
        view->show();
        QTest::qWaitForWindowExposed(view.get());
        if (loaded.isEmpty())
            loaded.wait(30000);
        for (int i = 0; i < 5000; ++i) {
            QVariant r;
            bool done = false;
            view->page()->runJavaScript(QStringLiteral("(function(){var e = document.getElementById('last');"
                                                       "return !!e && e.getBoundingClientRect().height > 0;})()"),
                                        [&](const QVariant &v) {
                                            r = v;
                                            done = true;
                                        });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (r.toBool())
                break;
        }
    });
}

// The engine alone at its best: a bare page loaded ahead and left idle, put
// in a new view and given the same document in one script, until laid out.
double openPreparedWith(const QString &body)
{
    auto *page = new QWebEnginePage;
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->setHtml(QStringLiteral("<html><head></head><body></body></html>"));
    if (loaded.isEmpty())
        loaded.wait(30000);
    QTest::qWait(1000);
    std::unique_ptr<QWebEngineView> view;
    const QString script =
        QStringLiteral("document.write(%1); document.getElementById('last').getBoundingClientRect().height;")
            .arg(THtmlDocument::quote(body));
    const double ms = timeMs([&] {
        view = std::make_unique<QWebEngineView>();
        view->resize(839, 400);
        view->setPage(page);
        page->setParent(view.get());
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    return ms;
}

void benchEditor(TmvlabDm &dm)
{
    const QString body = mvbench::richBody(100 * 1024);
    dm.runUnit([&] {
        // A run cut short may have left it behind.
        mv::db::Query gone(dm.IBDatabaseMV);
        gone.setSql(QStringLiteral("delete from documents where id=900001"));
        gone.execute();
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("insert into documents(id,title,content,typeid) values(900001,:title,:content,1)"));
        q.setParam(QStringLiteral("title"), QStringLiteral("大文档"));
        q.setParam(QStringLiteral("content"), body);
        q.execute();
    });
    mv::DialogRecorder boxes;
    // As the program's windows module does once it is loaded.
    THtmlEdit::KeepSparePage(true);
    const double blankFirst = openBlank();
    const double first = openEditable(dm, QStringLiteral("900001"));
    std::vector<double> blank, ours, prepared;
    for (int i = 0; i < 9; ++i) {
        // Documents are opened one after another by a user, not back to
        // back: each opening, ours and the anchors', follows a second idle.
        // Taken in turns, so that each meets the machine as the others do.
        QTest::qWait(1000);
        blank.push_back(openBlank());
        QTest::qWait(1000);
        ours.push_back(openEditable(dm, QStringLiteral("900001")));
        prepared.push_back(openPreparedWith(body));
    }
    THtmlEdit::KeepSparePage(false);
    dm.runUnit([&] {
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("delete from documents where id=900001"));
        q.execute();
    });
    std::vector<double> withBody;
    for (int i = 0; i < 3; ++i)
        withBody.push_back(openBlankWith(body));
    note(QStringLiteral("  bare view given the same 100 KB document, until laid out: %1 ms (median of 3)")
             .arg(median(withBody), 0, 'f', 1));
    note(
        QStringLiteral("  the engine alone, a bare page loaded ahead given the same document in one script, until laid "
                       "out: %1 ms (median of 9, in turns with ours)")
            .arg(median(prepared), 0, 'f', 1));
    note(QStringLiteral("  editor first opening %1 ms, bare view first %2 ms")
             .arg(first, 0, 'f', 1)
             .arg(blankFirst, 0, 'f', 1));
    note(QStringLiteral("  bare web view loading about:blank: %1 ms (median of 9)").arg(median(blank), 0, 'f', 1));
    figures.push_back({QStringLiteral("editor, later opening of a 100 KB document"), median(ours), median(prepared),
                       QStringLiteral("engine alone, same document"), QStringLiteral("ratio <= 1.3")});
}

// What a user types: words of the notes, markup, Latin terms, a number,
// texts that are nowhere, each keystroke a search.
const char *const Typed[] = {"数据库", "会议记录", "<table",   "Firebird",   "的",     "color=\"#ff0000\"",
                             "zqxj",   "2026",     "项目计划", "服务器配置", "TCP/IP", "80%",
                             "学生",   "</p>"};

// Waits for the index; with measure, times the search.
void benchSearch(TfmDocumentList &w, TmvlabDm &dm, bool measure)
{
    SearchIndexer &indexer = *w.SearchIndexer1;
    QSignalSpy ready(&indexer, &SearchIndexer::ready);
    // A full rebuild: no file beside the database (a database given on the
    // command line may have one from an earlier run).
    QFile::remove(SearchIndex::pathFor(dm.IBDatabaseMV.databaseName()));
    if (measure) {
        // Before the index (this keystroke starts its build): the window
        // answers again at once, the plain statement's rows follow from
        // its own thread.
        QSignalSpy found(w.IBQueryDocument, &DocumentQuery::searchFinished);
        QElapsedTimer t;
        t.start();
        w.EdFind->setText(QStringLiteral("数据库"));
        const double typed = t.nsecsElapsed() / 1e6;
        // The index, made meanwhile, answers instead if it is first.
        QTest::qWaitFor([&] { return !found.isEmpty() || w.IBQueryDocument->answeredFromIndex(); }, 120000);
        note(QStringLiteral("  a keystroke before the index: the window answers again after %1 ms; the rows "
                            "(%2, %4) come after %3 ms")
                 .arg(typed, 0, 'f', 1)
                 .arg(w.IBQueryDocument->rowCount())
                 .arg(t.nsecsElapsed() / 1e6, 0, 'f', 0)
                 .arg(w.IBQueryDocument->answeredFromIndex() ? QStringLiteral("from the index, ready first")
                                                             : QStringLiteral("plain statement on its own thread")));
        w.EdFind->blockSignals(true);
        w.EdFind->clear();
        w.EdFind->blockSignals(false);
    }
    indexer.start();
    if (!indexer.index() && ready.isEmpty() && !ready.wait(600000)) {
        note(QStringLiteral("index not ready"));
        return;
    }
    const SearchIndex::Stats s = indexer.index()->stats();
    indexFigures.rebuildMs = indexer.buildMs();
    indexFigures.textBytes = double(s.contentBytes);
    indexFigures.diskBytes = double(QFileInfo(SearchIndex::pathFor(dm.IBDatabaseMV.databaseName())).size());
    note(QStringLiteral("index %7 in %1 ms: %2 documents, %3 MB of content, %4 MB of index (%5 lists, %6 postings), "
                        "%8 MB of it all in memory")
             .arg(indexer.buildMs(), 0, 'f', 0)
             .arg(s.documents)
             .arg(s.contentBytes / 1048576.0, 0, 'f', 1)
             .arg(s.indexBytes / 1048576.0, 0, 'f', 1)
             .arg(s.postingLists)
             .arg(s.postings)
             .arg(indexer.openedFromFile() ? QStringLiteral("opened from its file") : QStringLiteral("built"))
             .arg(s.memoryBytes / 1048576.0, 0, 'f', 1));
    if (!measure)
        return;

    // Where the time of a keystroke goes, for a few texts.
    for (const char *t : {"数", "数据", "数据库", "Fir", "col"}) {
        const QByteArray needle = mv::GbkCodec::encode(QString::fromUtf8(t));
        indexer.index()->forgetRecentSearches();
        size_t n = 0;
        const double search = timeMs([&] { n = indexer.index()->search(needle)->size(); });
        const double again = timeMs([&] { n = indexer.index()->search(needle)->size(); });
        indexer.index()->forgetRecentSearches();
        const double list = timeMs([&] { w.IBQueryDocument->openSearch(dm, QString::fromUtf8(t)); });
        const double paint = timeMs([&] { w.DBGridEh1->repaint(); });
        note(QStringLiteral("  \"%1\": index search %2 ms (again %3 ms), list model %4 ms, paint %5 ms, %6 rows")
                 .arg(QString::fromUtf8(t))
                 .arg(search, 0, 'f', 2)
                 .arg(again, 0, 'f', 2)
                 .arg(list - search, 0, 'f', 2)
                 .arg(paint, 0, 'f', 2)
                 .arg(n));
    }
    indexer.index()->forgetRecentSearches();

    w.SpeedButton1->click();
    std::vector<double> ours, plain;
    std::vector<QString> keystrokes;
    for (const char *word : Typed) {
        const QString text = QString::fromUtf8(word);
        for (int n = 1; n <= text.size(); ++n)
            keystrokes.push_back(text.left(n));
    }
    // Each keystroke once, as typed: a word's later keystrokes may build on
    // its earlier ones, as they do for a user.
    for (const QString &k : keystrokes) {
        if (k.size() == 1) {
            w.EdFind->blockSignals(true);
            w.EdFind->clear();
            w.EdFind->blockSignals(false);
        }
        const double ms = timeMs([&] {
            w.EdFind->setText(k); // the keystroke runs the search
            w.DBGridEh1->repaint();
        });
        if (!w.IBQueryDocument->answeredFromIndex())
            note(QStringLiteral("  \"%1\" was not answered from the index").arg(k));
        ours.push_back(ms);
        note(QStringLiteral("  keystroke \"%1\": %2 ms, %3 rows")
                 .arg(k)
                 .arg(ms, 0, 'f', 2)
                 .arg(w.IBQueryDocument->rowCount()));
    }
    // The plain statement on every other keystroke: it takes seconds each.
    for (size_t i = 0; i < keystrokes.size(); i += 3) {
        const QString &k = keystrokes[i];
        int rows = 0;
        plain.push_back(timeMs([&] {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("select * from documents where  content like :P escape '#'"));
            q.setParamBytes(QStringLiteral("P"), docsql::likePattern(mv::GbkCodec::encode(k)));
            q.open();
            const int title = q.fieldIndex(QStringLiteral("TITLE"));
            while (!q.eof()) {
                q.field(title);
                ++rows;
                q.next();
            }
        }));
        note(QStringLiteral("  plain LIKE \"%1\": %2 ms, %3 rows").arg(k).arg(plain.back(), 0, 'f', 0).arg(rows));
    }
    indexFigures.medianMs = median(ours);
    indexFigures.worstMs = ours.empty() ? 0 : *std::max_element(ours.begin(), ours.end());
    figures.push_back({QStringLiteral("search keystroke to rows shown (median)"), median(ours), median(plain),
                       QStringLiteral("plain LIKE statement"), QStringLiteral("<= 30 ms, ratio <= 0.02")});
}

// The index of the visible text: its build, then each keystroke of the
// texts above as the list takes it in that mode, the snippets painted.
// With buildGate, the index is being built from nothing and waits there; its
// build time is from the gate's opening to the index ready.
void benchTextSearch(TfmDocumentList &w, TmvlabDm &dm, QSemaphore *buildGate)
{
    SearchIndexer &indexer = *w.TextIndexer1;
    QElapsedTimer building;
    building.start();
    if (buildGate) {
        indexer.start(); // when the window has not yet
        buildGate->release();
    } else if (!w.SearchIndexer1->index()) {
        // The snippets come from the stored-HTML index's bodies.
        QSignalSpy markupReady(w.SearchIndexer1, &SearchIndexer::ready);
        w.SearchIndexer1->start();
        if (!markupReady.wait(600000))
            note(QStringLiteral("text: the stored-HTML index is not ready"));
    }
    QSignalSpy ready(&indexer, &SearchIndexer::ready);
    indexer.start();
    if (!indexer.index() && ready.isEmpty() && !ready.wait(1200000)) {
        note(QStringLiteral("text: index not ready"));
        return;
    }
    const SearchIndex::Stats s = indexer.index()->stats();
    textFigures.rebuildMs = buildGate ? building.nsecsElapsed() / 1e6 : indexer.buildMs();
    textFigures.textBytes = double(s.contentBytes);
    textFigures.diskBytes =
        double(QFileInfo(SearchIndex::pathFor(dm.IBDatabaseMV.databaseName(), SearchIndex::Mode::Text)).size());
    note(QStringLiteral("text: index %1 in %2 ms: %3 documents, %4 MB of folded visible text, %5 MB of index, "
                        "%6 MB of it in memory")
             .arg(indexer.openedFromFile() ? QStringLiteral("opened from its file")
                                           : QStringLiteral("built (%1)").arg(indexer.fileNote()))
             .arg(textFigures.rebuildMs, 0, 'f', 0)
             .arg(s.documents)
             .arg(s.contentBytes / 1048576.0, 0, 'f', 1)
             .arg(s.indexBytes / 1048576.0, 0, 'f', 1)
             .arg(s.memoryBytes / 1048576.0, 0, 'f', 1));
    w.DBGridEh1->setColumnHidden(DocumentQuery::Snippet, qEnvironmentVariableIsSet("MV_BENCH_NO_SNIPPETS"));
    // Where the time of a keystroke goes: the index's search, the list
    // (its model reset), the paint with the snippets.
    for (const char *t : {"数", "数据", "数据库", "f", "fir", "firebird", "项目 计划"}) {
        const QStringList words = mv::searchWords(QString::fromUtf8(t));
        indexer.index()->forgetRecentSearches();
        size_t n = 0;
        double plain = 0;
        for (const QString &word : words)
            plain += timeMs([&] { indexer.index()->search(mv::GbkCodec::encode(word)); });
        indexer.index()->forgetRecentSearches();
        const double search = timeMs([&] { n = indexer.index()->searchWords(words)->size(); });
        note(QStringLiteral("  text \"%1\": the words' own searches %2 ms")
                 .arg(QString::fromUtf8(t))
                 .arg(plain, 0, 'f', 2));
        indexer.index()->forgetRecentSearches();
        const double list = timeMs([&] { w.IBQueryDocument->openTextSearch(QString::fromUtf8(t)); });
        const double snippets = timeMs([&] {
            for (int r = 0; r < 30 && r < w.IBQueryDocument->rowCount(); ++r)
                w.IBQueryDocument->listing()->snippet(r);
        });
        const double paint = timeMs([&] { w.DBGridEh1->repaint(); });
        const double again = timeMs([&] { w.DBGridEh1->repaint(); });
        note(QStringLiteral("  text \"%1\": index search %2 ms, list model %3 ms, 30 snippets %7 ms, paint %4 ms "
                            "(again %5 ms), %6 rows")
                 .arg(QString::fromUtf8(t))
                 .arg(search, 0, 'f', 2)
                 .arg(list - search, 0, 'f', 2)
                 .arg(paint, 0, 'f', 2)
                 .arg(again, 0, 'f', 2)
                 .arg(n)
                 .arg(snippets, 0, 'f', 2));
    }
    indexer.index()->forgetRecentSearches();
    // The rows are shown at once, their snippets made and painted right
    // after: both times are kept.
    std::vector<double> ms, filled;
    for (const char *word : TypedText) {
        const QString text = QString::fromUtf8(word);
        for (int n = 1; n <= text.size(); ++n) {
            const QString k = text.left(n);
            QElapsedTimer t;
            t.start();
            w.IBQueryDocument->openTextSearch(k);
            w.DBGridEh1->repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
            w.DBGridEh1->repaint();
            filled.push_back(t.nsecsElapsed() / 1e6);
            note(QStringLiteral("  text keystroke \"%1\": %2 ms, snippets shown after %4 ms, %3 rows")
                     .arg(k)
                     .arg(ms.back(), 0, 'f', 2)
                     .arg(w.IBQueryDocument->rowCount())
                     .arg(filled.back(), 0, 'f', 2));
        }
    }
    textFigures.snippetsMedianMs = median(filled);
    textFigures.snippetsWorstMs = *std::max_element(filled.begin(), filled.end());
    w.DBGridEh1->setColumnHidden(DocumentQuery::Snippet, true);
    textFigures.medianMs = median(ms);
    textFigures.worstMs = *std::max_element(ms.begin(), ms.end());
}

// The program itself started on the database (its index file there): from
// the window shown to the first search answered from the index, and its
// private and file-mapped resident memory once the index is ready and the
// windows module loaded. Medians of 3 for the time, the last run's memory.
void benchProgramSearch(const QString &db, const QString &runtimeDir)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-startprogram"));
    {
        std::vector<double> searched;
        for (int i = 0; i < 3; ++i) {
            QProcess p;
            startIn(p, program, {db, QStringLiteral("--search-text")}, runtimeDir);
            if (!p.waitForFinished(600000)) {
                p.kill();
                p.waitForFinished();
            }
            for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "SEARCHED" && parts[2] == "index")
                    searched.push_back(parts[1].toDouble());
            }
        }
        if (!searched.empty()) {
            textFigures.programReadyMs = median(searched);
            note(QStringLiteral("program: first search over the visible text answered %1 ms after the window was "
                                "shown (median of %2)")
                     .arg(textFigures.programReadyMs, 0, 'f', 1)
                     .arg(searched.size()));
        }
    }
    std::vector<double> searched;
    double anon = -1, file = -1;
    bool fromIndex = true;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        startIn(p, program, {db, QStringLiteral("--search")}, runtimeDir);
        if (!p.waitForFinished(600000)) {
            p.kill();
            p.waitForFinished();
        }
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "SEARCHED") {
                searched.push_back(parts[1].toDouble());
                fromIndex = fromIndex && parts[2] == "index";
            }
            if (parts.size() == 3 && parts[0] == "MEMORY") {
                anon = parts[1].toDouble() * 1024;
                file = parts[2].toDouble() * 1024;
            }
        }
    }
    if (searched.empty() || anon < 0) {
        note(QStringLiteral("program: no figures"));
        return;
    }
    indexFigures.programReadyMs = fromIndex ? median(searched) : -1;
    indexFigures.programPrivateBytes = anon;
    note(QStringLiteral(
             "program: first search answered from the index %1 ms after the window was shown (its index "
             "starts %2 ms after the window; median of 3)%3; resident memory private %4 MB, mapped from files "
             "%5 MB, with the windows module loaded")
             .arg(median(searched), 0, 'f', 1)
             .arg(300)
             .arg(fromIndex ? QString() : QStringLiteral(" - NOT from the index"))
             .arg(anon / 1048576.0, 0, 'f', 1)
             .arg(file / 1048576.0, 0, 'f', 1));
}

// The next start: a new window whose index is opened from the file the
// first one wrote and caught up with the change log; from the window shown
// to the first search answered from the index.
void benchRestart(TmvlabDm &dm)
{
    const auto before = residentMemory();
    QElapsedTimer t;
    mv::KnowledgeBase base(dm);
    TfmDocumentList w(&base);
    w.show();
    QCoreApplication::processEvents();
    t.start();
    SearchIndexer &indexer = *w.SearchIndexer1;
    QSignalSpy ready(&indexer, &SearchIndexer::ready);
    QSignalSpy textReady(w.TextIndexer1, &SearchIndexer::ready);
    // As the window does after its delay, but measured from now.
    indexer.start();
    w.TextIndexer1->start();
    if (!indexer.index() && !ready.wait(600000)) {
        note(QStringLiteral("restart: index not ready"));
        return;
    }
    w.SpeedButton1->click();
    w.EdFind->setText(QStringLiteral("数据库"));
    w.DBGridEh1->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!w.IBQueryDocument->answeredFromIndex()) {
        note(QStringLiteral("restart: the first search was not answered from the index"));
        return;
    }
    indexFigures.readyMs = ms;
    if (w.TextIndexer1->index() || textReady.wait(600000)) {
        w.IBQueryDocument->openTextSearch(QStringLiteral("数据库"));
        w.DBGridEh1->repaint();
        textFigures.readyMs = t.nsecsElapsed() / 1e6;
        note(QStringLiteral("restart: index of the visible text %1, first search over it answered %2 ms after the "
                            "window")
                 .arg(w.TextIndexer1->openedFromFile() ? QStringLiteral("opened from its file")
                                                       : QStringLiteral("built (%1)").arg(w.TextIndexer1->fileNote()))
                 .arg(textFigures.readyMs, 0, 'f', 1));
    }
    const auto after = residentMemory();
    indexFigures.privateBytes = after.first;
    note(QStringLiteral("restart: index %1 (%2), first search answered from it %3 ms after the window; resident "
                        "memory private %4 MB (%5 MB before the window), mapped from files %6 MB")
             .arg(indexer.openedFromFile() ? QStringLiteral("opened from its file") : QStringLiteral("built"))
             .arg(indexer.fileNote().isEmpty() ? QStringLiteral("-") : indexer.fileNote())
             .arg(ms, 0, 'f', 1)
             .arg(after.first / 1048576.0, 0, 'f', 1)
             .arg(before.first / 1048576.0, 0, 'f', 1)
             .arg(after.second / 1048576.0, 0, 'f', 1));
}

#if defined(MV_BENCH_FTS5)
// The anchor a peer would pick: SQLite FTS5 with the trigram tokenizer
// (case-sensitive), the same documents converted to UTF-8, the same typed
// texts as GLOB patterns (a case-sensitive substring match). With visible,
// the anchor of the search over the visible text: each document's title and
// visible text (taken as the index takes it) under the case-insensitive
// trigram tokenizer, every word of the text as a LIKE pattern.
void benchFts5(TmvlabDm &dm, const QString &folder, bool visible)
{
    const char *const label = visible ? "fts5 text" : "fts5";
    const QString path = QDir(folder).filePath(QStringLiteral("fts5.sqlite"));
    QFile::remove(path);
    sqlite3 *db = nullptr;
    const auto exec = [&](const char *sql) {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            note(QStringLiteral("fts5: %1").arg(QString::fromUtf8(error)));
            sqlite3_free(error);
        }
    };
    double textBytes = 0;
    QElapsedTimer t;
    t.start();
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    exec(visible ? "pragma journal_mode=off; pragma synchronous=off;"
                   "create virtual table docs using fts5(content, tokenize='trigram');"
                   "begin"
                 : "pragma journal_mode=off; pragma synchronous=off;"
                   "create virtual table docs using fts5(content, tokenize='trigram case_sensitive 1');"
                   "begin");
    {
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "insert into docs(rowid, content) values(?, ?)", -1, &insert, nullptr);
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("select id, content, title from documents"));
        q.open();
        for (; !q.eof(); q.next()) {
            const QString html = mv::GbkCodec::decode(q.fieldBytes(1));
            const QByteArray text = (visible ? q.field(2) + QLatin1Char(' ') + mv::visibleText(html) : html).toUtf8();
            textBytes += text.size();
            sqlite3_bind_int64(insert, 1, q.field(0).toLongLong());
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    exec("commit; insert into docs(docs) values('optimize')");
    sqlite3_close(db);
    const double buildMs = t.nsecsElapsed() / 1e6;
    const double disk = double(QFileInfo(path).size());

    const auto searchWords = [&](const QString &text) {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString sql = QStringLiteral("select rowid from docs");
        for (int i = 0; i < words.size(); ++i)
            sql += (i ? QStringLiteral(" and") : QStringLiteral(" where")) + QStringLiteral(" content like ?");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        for (int i = 0; i < words.size(); ++i) {
            QString w = words[i];
            w.replace(QLatin1Char('%'), QString()).replace(QLatin1Char('_'), QString());
            const QByteArray like = ("%" + w + "%").toUtf8();
            sqlite3_bind_text(st, i + 1, like.constData(), int(like.size()), SQLITE_TRANSIENT);
        }
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(st);
        return rows;
    };
    const auto search = [&](const QString &text) {
        if (visible)
            return searchWords(text);
        QString pattern = text;
        pattern.replace(QLatin1Char('['), QStringLiteral("[[]"))
            .replace(QLatin1Char('*'), QStringLiteral("[*]"))
            .replace(QLatin1Char('?'), QStringLiteral("[?]"));
        const QByteArray glob = ("*" + pattern + "*").toUtf8();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "select rowid from docs where content glob ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, glob.constData(), int(glob.size()), SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(st);
        return rows;
    };
    t.restart();
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    search(QStringLiteral("数据库"));
    const double readyMs = t.nsecsElapsed() / 1e6;
    std::vector<double> ms;
    std::vector<const char *> typed;
    if (visible)
        typed.assign(std::begin(TypedText), std::end(TypedText));
    else
        typed.assign(std::begin(Typed), std::end(Typed));
    for (const char *word : typed) {
        const QString text = QString::fromUtf8(word);
        for (int n = 1; n <= text.size(); ++n) {
            int rows = 0;
            ms.push_back(timeMs([&] { rows = search(text.left(n)); }));
            note(QStringLiteral("  %4 \"%1\": %2 ms, %3 rows")
                     .arg(text.left(n))
                     .arg(ms.back(), 0, 'f', 2)
                     .arg(rows)
                     .arg(QLatin1String(label)));
        }
    }
    const double memory = double(sqlite3_memory_highwater(0));
    sqlite3_close(db);
    QFile::remove(path);
    note(QStringLiteral("%5: %1 MB of UTF-8 text, build %2 s, %3 MB on disk, heap at most %4 MB")
             .arg(textBytes / 1048576.0, 0, 'f', 0)
             .arg(buildMs / 1000, 0, 'f', 0)
             .arg(disk / 1048576.0, 0, 'f', 0)
             .arg(memory / 1048576.0, 0, 'f', 1)
             .arg(QLatin1String(label)));
    std::printf("%s: ready %.0f ms, keystroke median %.2f ms, worst %.1f ms, private memory %.2f x text, disk %.2f x "
                "text, build %.0f s\n",
                label, readyMs, median(ms), *std::max_element(ms.begin(), ms.end()), memory / textBytes,
                disk / textBytes, buildMs / 1000);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    mv::Application app(argc, argv);
    mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0"));
    QStringList args = app.arguments().mid(1);
    QStringList only;
    for (qsizetype i = args.indexOf(QStringLiteral("--only")); i >= 0; i = args.indexOf(QStringLiteral("--only"))) {
        only << args.value(i + 1);
        args.remove(i, 2);
    }
    const bool viaServer = args.removeAll(QStringLiteral("--server")) > 0;
    auto wanted = [&](const char *what) {
        // The program started with a server's database would need its login.
        if (viaServer && qstrcmp(what, "startup") == 0)
            return false;
        return only.isEmpty() || only.contains(QLatin1String(what));
    };

    QTemporaryDir tmp;
    QString db = args.value(0);
    if (db.isEmpty()) {
        db = tmp.filePath(QStringLiteral("mvlabnew.fdb"));
        const mvbench::GenStats s = mvbench::generate(db, 10000, 100000, 20240601, 5000, 20000);
        note(QStringLiteral("generated %1 categories, %2 documents, %3 MB of content in %4 s")
                 .arg(s.categories)
                 .arg(s.documents)
                 .arg(s.contentBytes / 1048576.0, 0, 'f', 0)
                 .arg(s.seconds, 0, 'f', 0));
    }

    mvtest::FbServer server;
    if (viaServer) {
        QString why;
        if (!server.start(&why)) {
            note(QStringLiteral("no server: ") + why);
            return 1;
        }
        mv::db::setServerLogin(mvtest::FbServer::User, mvtest::FbServer::password());
        db = server.nameOfPath(QFileInfo(db).absoluteFilePath());
        note(QStringLiteral("through a server on loopback: ") + db);
    }

    if (wanted("startup"))
        benchStartUp(db, tmp.path());
    {
        TmvlabDm dm(db);
        if (wanted("tree"))
            benchTree(dm, tmp.path());
        mv::KnowledgeBase base(dm);
        // The index of the visible text is built from nothing once the
        // stored-HTML figures are taken, not beside them: the window starts
        // it, and its build waits at the gate until benchTextSearch opens it.
        auto textGate = std::make_shared<QSemaphore>(0);
        if (wanted("search")) {
            QFile::remove(SearchIndex::pathFor(dm.IBDatabaseMV.databaseName(), SearchIndex::Mode::Text));
            base.textIndexer().setBuildHook([textGate] {
                textGate->acquire();
                textGate->release();
            });
        }
        TfmDocumentList w(&base);
        w.show();
        QCoreApplication::processEvents();
        const double before = wanted("click") ? clickMs(w) : 0;
        if (wanted("search") || wanted("click"))
            benchSearch(w, dm, wanted("search"));
        if (wanted("search"))
            benchTextSearch(w, dm, textGate.get());
        else if (only.contains(QLatin1String("text")))
            benchTextSearch(w, dm, nullptr); // the file as it is
        if (wanted("click"))
            figures.push_back({QStringLiteral("click on a 5,000-category subtree, rows shown"), clickMs(w), before,
                               QStringLiteral("the same before the index"), QStringLiteral("<= 50 ms, one statement")});
        if (wanted("editor"))
            benchEditor(dm);
    }
    if (wanted("search")) {
        {
            TmvlabDm dm(db);
            benchRestart(dm);
        }
        if (!viaServer)
            benchProgramSearch(db, tmp.path());
    }
#if defined(MV_BENCH_FTS5)
    // Only when asked: its build takes many minutes at this size.
    if (only.contains(QLatin1String("fts5"))) {
        TmvlabDm dm(db);
        benchFts5(dm, tmp.path(), false);
        benchFts5(dm, tmp.path(), true);
    } else if (only.contains(QLatin1String("fts5text"))) {
        TmvlabDm dm(db);
        benchFts5(dm, tmp.path(), true);
    }
#endif

    std::printf("\n%-44s %12s %12s %8s  %-28s %s\n", "figure", "ours", "anchor", "ratio", "anchor is", "goal");
    for (const Figure &f : figures)
        std::printf("%-44s %9.1f ms %9.1f ms %8.3f  %-28s %s\n", qPrintable(f.name), f.ours, f.anchor,
                    f.anchor > 0 ? f.ours / f.anchor : 0.0, qPrintable(f.anchorName), qPrintable(f.goal));
    if (wanted("search")) {
        const IndexFigures &x = indexFigures;
        const double text = x.textBytes > 0 ? x.textBytes : 1;
        std::printf("\nindex: full rebuild %.0f ms, %.0f MB of text\n", x.rebuildMs, x.textBytes / 1048576.0);
        std::printf("index: in this process: ready %.0f ms, private memory %.2f x text (all the benchmark holds)\n",
                    x.readyMs, x.privateBytes / text);
        // The program's own figures where it ran (not through a server).
        const double ready = x.programReadyMs >= 0 ? x.programReadyMs : x.readyMs;
        const double memory = x.programPrivateBytes >= 0 ? x.programPrivateBytes : x.privateBytes;
        std::printf("index: ready %.0f ms, keystroke median %.2f ms, worst %.1f ms, private memory %.2f x text, disk "
                    "%.2f x text\n",
                    ready, x.medianMs, x.worstMs, memory / text, x.diskBytes / text);
        const TextFigures &v = textFigures;
        std::printf("text: ready %.0f ms, keystroke median %.2f ms, worst %.1f ms (snippets shown: median %.2f ms, "
                    "worst %.1f ms), disk %.2f x text (both modes %.2f x text), build %.0f ms, %.0f MB of folded "
                    "visible text\n",
                    v.programReadyMs >= 0 ? v.programReadyMs : v.readyMs, v.medianMs, v.worstMs, v.snippetsMedianMs,
                    v.snippetsWorstMs, v.diskBytes / text, (v.diskBytes + x.diskBytes) / text, v.rebuildMs,
                    v.textBytes / 1048576.0);
    }
    return 0;
}

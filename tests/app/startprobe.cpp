// Runs the program's real start-up sequence with a database of the test's
// choosing, and prints every box (instead of showing it) and the window's
// creation on stdout, so a test in another process can follow it.
//   mvstartprobe DBPATH hold|quit|write|choose
// choose: DBPATH is settled as the program settles a --database file (and
// may be refused there); then as quit.
// write: once the window is there, adds a category ("WROTE|id") and waits;
// when the run ends through the exit command (the tray's, or a signal), the
// categories are counted on the same connection ("CLOSED|count").

#include "knowledgebase/knowledgebase.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "store/documentstore.h"
#include "dialogs.h"
#include "mvapplication.h"
#include "settledatabase.h"
#include "startup.h"

#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "treeview.h"

static void say(const QString &line)
{
    // One line per event: a multi-line message keeps its breaks as "\n".
    QString one = line;
    one.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fputs(one.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    mv::Application app(argc, argv);
    if (argc < 3)
        return 2;
    QString dbPath = QString::fromLocal8Bit(argv[1]);
    const bool choose = qstrcmp(argv[2], "choose") == 0;
    const bool quit = choose || qstrcmp(argv[2], "quit") == 0;
    const bool write = qstrcmp(argv[2], "write") == 0;
    mv::Dialogs::setHandler([](const mv::Dialogs::Box &b) {
        static const char *const kinds[] = {"info", "error", "question", "notice", "savequestion"};
        say(QStringLiteral("BOX|%1|%2|%3").arg(QString::fromLatin1(kinds[int(b.kind)]), b.caption, b.text));
        return true;
    });
    std::unique_ptr<TmvlabDm> dataModule;
    std::unique_ptr<mv::KnowledgeBase> base;
    return mv::runStartUp({
        .createWindows =
            [&] {
                dataModule = std::make_unique<TmvlabDm>(dbPath);
                base = std::make_unique<mv::KnowledgeBase>(*dataModule);
                fmDocumentList = new TfmDocumentList(base.get());
                // exit(), not quit(): quit() first asks every window to close again.
                QObject::connect(
                    fmDocumentList, &TfmDocumentList::closed, qApp, [] { QCoreApplication::exit(0); },
                    Qt::QueuedConnection);
                fmDocumentList->show();
                say(QStringLiteral("WINDOW|%1|%2")
                        .arg(fmDocumentList->RzTreeView1->topLevelItemCount())
                        .arg(mv::applicationTitle()));
                if (quit)
                    QTimer::singleShot(0, fmDocumentList, &TfmDocumentList::Exit1Click);
                if (write) {
                    QObject::connect(fmDocumentList, &TfmDocumentList::closed, [&] {
                        mv::db::Query q(dataModule->IBDatabaseMV);
                        q.setSql(QStringLiteral("select count(*) from type"));
                        q.open();
                        say(QStringLiteral("CLOSED|") + q.field(0));
                    });
                    say(QStringLiteral("WROTE|")
                        + dataModule->store().addCategory(QStringLiteral("1"), QStringLiteral("写好的")));
                }
            },
        .destroyWindows =
            [&] {
                delete fmDocumentList;
                base.reset();
                dataModule.reset();
            },
        .beforeWindows = [&]() -> std::optional<int> {
            if (!choose)
                return std::nullopt;
            const mv::DatabaseChoiceResult chosen =
                mv::settleDatabase(QCoreApplication::applicationDirPath(), QString(), dbPath);
            if (chosen.path.isEmpty())
                return chosen.exitCode;
            dbPath = chosen.path;
            return std::nullopt;
        },
        .exitCommand = [] { fmDocumentList->Exit1Click(); },
    });
}

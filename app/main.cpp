#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "commandline.h"
#include "settledatabase.h"
#include "store/databaselocation.h"
#include "dialogs.h"
#include "draftoffer.h"
#include "backup/backup.h"
#include "knowledgebase/knowledgebase.h"
#include "knowledgebasesearch.h"
#include "mvapplication.h"
#include "searchcommand.h"
#include "singleinstance.h"
#include "startup.h"
#include "toolkitlanguage.h"
#include "webwindows.h"
#include "windowsloader.h"
#include "db/fbsql.h"
#include "db/serverlogin.h"

#include <QDebug>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    // The name of the user's data folder (start-up later gives the
    // application the window title as its name, for the taskbar).
    QCoreApplication::setApplicationName(QStringLiteral("mvlab"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MV_VERSION));
    mv::CommandLine commandLine;
    if (const std::optional<int> answered = commandLine.answerBeforeWindows(mv::CommandLine::arguments(argc, argv)))
        return *answered;

    // search WORDS...: the rows on standard output; no window.
    if (commandLine.search()) {
        QCoreApplication app(argc, argv);
        return mv::runSearchCommand(commandLine);
    }

    // --restore FILE: a backup into a new file beside the database; no window.
    if (!commandLine.restore().isEmpty()) {
        QCoreApplication app(argc, argv);
        const QString database =
            mv::DatabaseLocation::choose(QCoreApplication::applicationDirPath(),
                                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                         commandLine.database())
                .path;
        if (mv::db::isServerName(database)) {
            // The restored file is made beside the database: there is no
            // "beside" here for one on a server.
            std::fputs("--restore 只能恢复到本机上的数据库旁边；服务器上的数据库请在服务器上恢复。\n", stderr);
            return 1;
        }
        return mv::restoreFromCommandLine(commandLine.restore(), database);
    }

    mv::Application app(argc, argv);
    if (const std::optional<int> wrong = commandLine.parse(QCoreApplication::arguments()))
        return *wrong;
    mv::speakChinese(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("mvlab"));
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString database;
    std::unique_ptr<mv::KnowledgeBase> knowledgeBase;
    return mv::runStartUp({
        .createWindows =
            [&] {
                knowledgeBase = std::make_unique<mv::KnowledgeBase>(database);
                // The command line's searches of this database are answered
                // here while the program holds it.
                QString unanswered;
                if (!mv::answerSearches(*knowledgeBase, mv::SingleInstanceLock::lockDirectory(), &unanswered))
                    qWarning().noquote() << "searches from the command line not answered:" << unanswered;
                fmDocumentList =
                    new TfmDocumentList(knowledgeBase.get(), nullptr, TfmDocumentList::TreeLoading::AfterFirstPaint);
                mv::connectProgramCommands(fmDocumentList);
                // exit(), not quit(): quit() first asks every window to close again.
                QObject::connect(
                    fmDocumentList, &TfmDocumentList::closed, qApp, [] { QCoreApplication::exit(0); },
                    Qt::QueuedConnection);
                fmDocumentList->show();
                knowledgeBase->scheduleBackups();
                knowledgeBase->schedulePruning();
                // Unsaved work an earlier run left, offered once the window is up.
                QTimer::singleShot(0, fmDocumentList, [] {
                    mv::offerDrafts(fmDocumentList->dataModule().IBDatabaseMV.databaseName(), mv::DraftFolder(), [](const QString &file, const mv::Draft &draft) {
                        if (mv::WebWindows *windows = mv::WindowsModule::forCommand())
                            windows->openDraft(fmDocumentList, fmDocumentList->dataModule(), file, draft);
                    });
                });
            },
        .destroyWindows =
            [&] {
                delete fmDocumentList;
                knowledgeBase.reset();
            },
        .beforeWindows = [&]() -> std::optional<int> {
            QString failure;
            const std::optional<mv::ServerLogin> login = mv::ServerLogin::resolve(
                commandLine.user(), commandLine.passwordFile(), mv::CommandLine::settingsFile(), &failure);
            if (!login) {
                mv::Dialogs::error(failure);
                return 1;
            }
            if (!login->user.isEmpty())
                mv::db::setServerLogin(login->user, login->password);
            const QString requested = commandLine.database().isEmpty() ? login->database : commandLine.database();
            const mv::DatabaseChoiceResult chosen =
                mv::settleDatabase(QCoreApplication::applicationDirPath(), userData, requested);
            if (chosen.path.isEmpty())
                return chosen.exitCode;
            database = chosen.path;
            return std::nullopt;
        },
        .exitCommand =
            [] {
                if (fmDocumentList)
                    fmDocumentList->Exit1Click();
                else
                    QCoreApplication::exit(0);
            },
    });
}

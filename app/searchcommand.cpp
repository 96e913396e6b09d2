#include "searchcommand.h"

#include "commandline.h"
#include "db/fbsql.h"
#include "db/serverlogin.h"
#include "knowledgebase/knowledgebase.h"
#include "knowledgebasesearch.h"
#include "searchchannel.h"
#include "singleinstance.h"
#include "startup.h"
#include "store/UnitDM.h"
#include "store/databaselocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace mv {

namespace {

// The engine's code for a database file another process's engine holds.
constexpr qint64 AlreadyOpenedElsewhere = 335545107;

// A connection to a running program is given up after this; one that
// answers may take as long as the program's own bound for the search.
constexpr int ConnectMs = 1000;

void printError(const QString &text)
{
    std::fputs((text.trimmed() + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int printAnswer(const SearchAnswer &answer)
{
    if (!answer.error.isEmpty()) {
        printError(answer.error);
        return 1;
    }
    QByteArray out;
    for (const SearchAnswer::Row &row : answer.rows) {
        // One line per document, whatever a title holds.
        QString title = row.title;
        title.replace(QLatin1Char('\t'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        out += row.id.toUtf8() + '\t' + title.toUtf8() + '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

bool heldElsewhere(const QString &path)
{
    try {
        TmvlabDm probe(path);
        // The connection opens at its first statement.
        db::Query q(probe.IBDatabaseMV);
        q.setSql(QStringLiteral("select 1 from rdb$database"));
        q.open();
        q.close();
    } catch (const db::DbError &e) {
        return e.codes().contains(AlreadyOpenedElsewhere);
    }
    return false;
}

QString inUse(const QString &path, bool programReached)
{
    return (programReached
                ? QCoreApplication::translate(
                    "SearchCommand", "数据库文件 %1 正被运行中的本程序打开，而它没有回答这次查找，所以无法查找。")
                : QCoreApplication::translate(
                    "SearchCommand", "数据库文件 %1 正被另一个进程打开（没有运行中的本程序回答查找），所以无法查找。"))
        .arg(QDir::toNativeSeparators(path));
}

// Why path cannot be searched; empty when it can.
QString refusal(const QString &path, bool programReached)
{
    const DatabaseLocation::Check check = DatabaseLocation::inspect(path);
    switch (check.state) {
    case DatabaseLocation::State::Usable:
        return {};
    case DatabaseLocation::State::Missing:
    case DatabaseLocation::State::FolderMissing:
    case DatabaseLocation::State::FolderReadOnly:
        // Never made here: a search has nothing to search in a new file.
        return QCoreApplication::translate("SearchCommand", "数据库文件不存在：%1").arg(QDir::toNativeSeparators(path));
    case DatabaseLocation::State::NotADatabase:
        if (heldElsewhere(path))
            return inUse(path, programReached);
        break;
    default:
        break;
    }
    return DatabaseLocation::refusal(path, check);
}

} // namespace

int runSearchCommand(const CommandLine &commandLine)
{
    QString failure;
    const std::optional<ServerLogin> login =
        ServerLogin::resolve(commandLine.user(), commandLine.passwordFile(), CommandLine::settingsFile(), &failure);
    if (!login) {
        printError(failure);
        return 1;
    }
    if (!login->user.isEmpty())
        db::setServerLogin(login->user, login->password);
    const QString requested = commandLine.database().isEmpty() ? login->database : commandLine.database();
    const QString path = DatabaseLocation::choose(QCoreApplication::applicationDirPath(),
                                                  QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                                  requested)
                             .path;

    // The running program's channel and the engine's lock files are both
    // in the user's private folder, as the program has them.
    const QString folder = SingleInstanceLock::lockDirectory(&failure);
    if (folder.isEmpty() || !useEngineLockFolder(folder, &failure)) {
        printError(QCoreApplication::translate("SearchCommand", "无法使用私有文件夹：%1").arg(failure));
        return 1;
    }

    const SearchRequest request{path, commandLine.textSearch(), commandLine.searchWords().join(QLatin1Char(' '))};
    const KnowledgeBaseSearch::Waits waits;
    // The program's bound for the search, and a little for the way.
    const int answerMs = (request.text ? waits.textIndexMs : waits.indexMs) + 60 * 1000;
    const searchchannel::Outcome asked = searchchannel::ask(folder, request, ConnectMs, answerMs);
    if (asked.answer)
        return printAnswer(*asked.answer);

    if (const QString refused = refusal(path, asked.reached); !refused.isEmpty()) {
        printError(refused);
        return 1;
    }
    std::unique_ptr<KnowledgeBase> kb;
    try {
        kb = std::make_unique<KnowledgeBase>(path);
    } catch (const db::DbError &e) {
        // The program may have opened it just now.
        printError(e.codes().contains(AlreadyOpenedElsewhere) ? inUse(path, asked.reached) : e.message());
        return 1;
    }
    SearchAnswer answer;
    QEventLoop loop;
    KnowledgeBaseSearch search(*kb, request);
    search.start(waits, [&](const SearchAnswer &a) {
        answer = a;
        loop.quit();
    });
    loop.exec();
    return printAnswer(answer);
}

} // namespace mv

/*
 * Parses the program's command line with QCommandLineParser, covering the window run, the backup
 * restore, the server login and the search command. answerBeforeWindows parses once with the
 * toolkit's options removed and, for a search, again on the raw arguments. parse returns an exit
 * code when the program should stop: 0 after help or version, 2 on a wrong argument. It returns
 * nullopt when the program should go on. The accessors read the parser as that last parse left it,
 * and checkSearch fills search_ and searchWords_ from the positional arguments.
 */
#include "commandline.h"

#include "db/serverlogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace mv {

namespace {

// Flushed at once, so that lines on stdout and stderr come out in the order they were written.
void print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

} // namespace

// Options built without a value name (help, version, text) are flags.
CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出。")),
      version_({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本并退出。")),
      database_(QStringLiteral("database"),
                QStringLiteral("使用这个数据库文件（不存在时先询问，再新建），或服务器上的数据库"
                               "（主机:/路径/文件.fdb、主机/端口:别名、inet://主机:端口/路径）。"),
                QStringLiteral("文件")),
      restore_(QStringLiteral("restore"),
               QStringLiteral("把这个备份恢复成数据库旁边的一个新文件（从不覆盖原来的数据库），然后退出。"),
               QStringLiteral("备份文件")),
      user_(QStringLiteral("user"), QStringLiteral("连接服务器上的数据库时使用的用户名。"), QStringLiteral("用户名")),
      passwordFile_(QStringLiteral("password-file"),
                    QStringLiteral("从这个文件的第一行读取服务器密码（文件权限须为 600）。"), QStringLiteral("文件")),
      text_(QStringLiteral("text"),
            QCoreApplication::translate("CommandLine",
                                        "search 命令：在文档的可见文字和标题里查找（不分大小写和全角半角），"
                                        "而不是在保存的 HTML 里。"))
{
    // Options are added before any parse, so every parse knows all of them.
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addOption(database_);
    parser_.addOption(restore_);
    parser_.addOption(user_);
    parser_.addOption(passwordFile_);
    parser_.addOption(text_);
}

QStringList CommandLine::arguments(int argc, char **argv)
{
    QStringList out;
    // Each argument is decoded in the locale's encoding; argv[0] is kept, because the parser takes
    // the first entry as the program name.
    for (int i = 0; i < argc; ++i)
        out.append(QString::fromLocal8Bit(argv[i]));
    return out;
}

QString CommandLine::versionText()
{
    return QStringLiteral("Morvane资料系统 %1\n").arg(QCoreApplication::applicationVersion());
}

QString CommandLine::helpText() const
{
    // The user data folder that the help names for the default database.
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QStringLiteral("用法: %1 [--database 文件] [--user 用户名 --password-file 文件] [--restore 备份文件]\n"
                          "      %1 search [--text] [--database 文件] 词…\n"
                          "Morvane资料系统：按类别整理 HTML 文档的个人资料库。\n"
                          "\n"
                          "数据库文件：\n"
                          "  用 --database 指定的文件；没有指定时，程序旁边的 mvlabnew.fdb（若有）；\n"
                          "  否则是用户数据文件夹中的 %2/mvlabnew.fdb，\n"
                          "  第一次启动时自动新建，带一个起始类别，没有示例文档。\n"
                          "  插入文档的图片放在数据库旁边的 images/ 文件夹里。\n"
                          "  每个用户同时只能运行一份本程序。\n"
                          "\n"
                          "  --database 指定的文件不存在时，先询问，同意后新建一个空数据库。\n"
                          "  文件夹不存在或不可写入、文件不可读写、不是数据库或不是本程序的数据库时，\n"
                          "  说明原因并退出：不新建任何文件，也不改动其中的数据。\n"
                          "\n"
                          "服务器上的数据库：\n"
                          "  --database 主机:/路径/mvlabnew.fdb（或 主机/端口:别名、inet://主机:端口/路径），\n"
                          "  用户名和密码来自 --user 和 --password-file，或者来自设置文件\n"
                          "  %3（权限 600；可写 database=、user=、password= 三行）。\n"
                          "  本机上名字里带冒号的文件请写成绝对路径或 ./ 开头。\n"
                          "\n"
                          "退出码：0 正常结束（包括不同意新建时）；1 数据库被拒绝或无法新建；2 参数有误。\n"
                          "\n")
               .arg(QCoreApplication::applicationName(), userData, settingsFile())
        + QCoreApplication::translate(
              "CommandLine",
              "查找（不开窗口，也不需要显示器）：\n"
              "  search 词… 按文档列表的顺序，每个找到的文档输出一行“编号<Tab>标题”（UTF-8）。\n"
              "  几个词用空格连成一段文字；不带 --text 时在保存的 HTML 里查找这段文字（区分大小写），\n"
              "  带 --text 时在文档的可见文字和标题里查找每个词（不分顺序、大小写和全角半角，\n"
              "  标题里有的在前，新的在前）。本程序正开着同一个数据库时，由它回答查找。\n"
              "  以 - 开头的词写在 -- 之后。退出码：0 查找完成（包括什么也没找到）；\n"
              "  1 数据库被拒绝或无法查找；2 参数有误。\n"
              "  例：%1 search --text debian 安装\n"
              "\n")
              .arg(QCoreApplication::applicationName())
        + QStringLiteral("选项：\n")
        // The parser's own list of the options, without its heading lines.
        + parser_.helpText().section(QLatin1Char('\n'), 3);
}

std::optional<int> CommandLine::answerBeforeWindows(const QStringList &rawArguments)
{
    // The first parse drops the toolkit's own options, so a window run is not refused for them;
    // whether this is a search is known only after this parse sees the positional word "search".
    const std::optional<int> answered = parse(withoutToolkitOptions(rawArguments));
    // A search opens no window: the toolkit takes none of its arguments,
    // and a word such as "-name" after "--" is a word.
    if (search_ && !answered)
        return parse(rawArguments);
    return answered;
}

// Drops the GUI toolkit's own options, so that this parser does not reject them as unknown.
QStringList CommandLine::withoutToolkitOptions(const QStringList &arguments)
{
    // What QGuiApplication and QApplication take, with one dash or two.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"),     QStringLiteral("geometry"),
        QStringLiteral("title"),           QStringLiteral("icon"),
        QStringLiteral("display"),         QStringLiteral("name"),
        QStringLiteral("visual"),          QStringLiteral("session"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
    };
    static const QStringList alone = {
        QStringLiteral("reverse"), QStringLiteral("nograb"),      QStringLiteral("dograb"),
        QStringLiteral("sync"),    QStringLiteral("widgetcount"), QStringLiteral("testability"),
    };
    static const QStringList withEquals = {
        QStringLiteral("qmljsdebugger"), QStringLiteral("fontengine"), QStringLiteral("dialogs"),
        QStringLiteral("style"),         QStringLiteral("stylesheet"),
    };
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // The program name at index 0, non-option words and a bare "--" are kept as they are.
        if (i == 0 || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("--")) {
            out.append(a);
            continue;
        }
        // -style and --style both give the name "style"; "--style=fusion" gives the name
        // "style=fusion" and beforeEquals "style".
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString beforeEquals = name.section(QLatin1Char('='), 0, 0);
        // An option written as name=value is a single argument and is dropped alone.
        if (name.contains(QLatin1Char('=')) && withEquals.contains(beforeEquals))
            continue;
        if (alone.contains(name))
            continue;
        if (withValue.contains(name)) {
            // The separate value goes too, so "-platform offscreen" drops both words; at the end
            // of the list the increment simply ends the loop.
            ++i; // and its value
            continue;
        }
        // Anything not listed, including this program's own options, is kept for the parser.
        out.append(a);
    }
    return out;
}

std::optional<int> CommandLine::printInformation() const
{
    // Help is checked before version, so giving both prints the help.
    if (parser_.isSet(help_)) {
        print(stdout, helpText());
        return 0;
    }
    if (parser_.isSet(version_)) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::parse(const QStringList &arguments)
{
    // An unknown option, or one missing its value, gives exit code 2 with the parser's message.
    if (!parser_.parse(arguments)) {
        print(stderr, QStringLiteral("参数有误：%1\n用法见 --help。\n").arg(parser_.errorText()));
        return 2;
    }
    // Help and version are answered before the later checks, so --help with stray words still
    // prints the help.
    if (const std::optional<int> answered = printInformation())
        return answered;
    if (const std::optional<int> wrong = checkSearch())
        return wrong;
    // Positional words are allowed only after search.
    if (!search_ && !parser_.positionalArguments().isEmpty()) {
        print(stderr,
              QStringLiteral("参数有误：多余的参数 %1\n用法见 --help。\n")
                  .arg(parser_.positionalArguments().join(QLatin1Char(' '))));
        return 2;
    }
    // An explicit empty --database is rejected rather than taken as no database given.
    if (parser_.isSet(database_) && database().isEmpty()) {
        print(stderr, QStringLiteral("参数有误：--database 需要一个文件名。\n用法见 --help。\n"));
        return 2;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::checkSearch()
{
    const QStringList positional = parser_.positionalArguments();
    // Only the first positional word selects the command, so "foo search" is two stray words, not
    // a search.
    search_ = !positional.isEmpty() && positional.first() == QLatin1String("search");
    // Options are not positional, so "search --text debian 安装" gives the two words debian and 安装.
    searchWords_ = search_ ? positional.mid(1) : QStringList();
    const auto wrong = [](const QString &what) {
        print(stderr, QCoreApplication::translate("CommandLine", "参数有误：%1\n用法见 --help。\n").arg(what));
        return 2;
    };
    if (!search_) {
        if (parser_.isSet(text_))
            return wrong(QCoreApplication::translate("CommandLine", "--text 只用于 search 命令。"));
        return std::nullopt;
    }
    if (parser_.isSet(restore_))
        return wrong(QCoreApplication::translate("CommandLine", "search 不能和 --restore 一起使用。"));
    // The words are joined with no separator: search "" "" has no words at all. With --text, words
    // made only of spaces count as none too, so search --text " " fails while search " " is
    // accepted.
    if (searchWords_.join(QString()).isEmpty() || (textSearch() && searchWords_.join(QString()).trimmed().isEmpty()))
        return wrong(QCoreApplication::translate("CommandLine", "search 后面缺少要查找的词。"));
    return std::nullopt;
}

bool CommandLine::textSearch() const { return parser_.isSet(text_); }

// Empty when --database was not given.
QString CommandLine::database() const { return parser_.value(database_); }

QString CommandLine::restore() const { return parser_.value(restore_); }

QString CommandLine::user() const { return parser_.value(user_); }

QString CommandLine::passwordFile() const { return parser_.value(passwordFile_); }

QString CommandLine::settingsFile()
{
    // The same config folder as the search mode's file, under ServerLogin's settings file name.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QString::fromLatin1(ServerLogin::SettingsFileName));
}

} // namespace mv

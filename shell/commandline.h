#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace mv {

// The program's command line. Every option is declared in the constructor
// and read back through a function of its own.
class CommandLine
{
public:
    CommandLine();

    // Everything that needs no window, read from the arguments as the
    // process got them, before the application object exists, so that none
    // of it needs a display: --help and --version (printed, 0) and every
    // mistake in the arguments (printed, 2). The toolkit's own options
    // (-platform, -style and the like) are left to it. nullopt: go on.
    std::optional<int> answerBeforeWindows(const QStringList &rawArguments);

    // Reads the arguments the application object left (it takes its own,
    // such as -platform and -style). nullopt: start the program; otherwise
    // the run ends with that exit code, what was wrong already printed (2).
    std::optional<int> parse(const QStringList &arguments);

    // --database PATH as given; empty when not given.
    QString database() const;
    // --restore FILE as given; empty when not given.
    QString restore() const;
    // "search WORDS..." was given: the search without a window.
    bool search() const { return search_; }
    // The words after "search", as given.
    QStringList searchWords() const { return searchWords_; }
    // --text: the search over the documents' visible text.
    bool textSearch() const;
    // --user NAME and --password-file FILE for a database on a server.
    QString user() const;
    QString passwordFile() const;

    QString helpText() const;
    // The settings file that may give the server's login (see ServerLogin).
    static QString settingsFile();
    static QString versionText();

    static QStringList arguments(int argc, char **argv);
    // The arguments without the toolkit's own options and their values, as
    // the application object takes them away.
    static QStringList withoutToolkitOptions(const QStringList &arguments);

private:
    std::optional<int> printInformation() const;
    // The mistakes in a search command's arguments (printed, 2).
    std::optional<int> checkSearch();

    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption database_;
    QCommandLineOption restore_;
    QCommandLineOption user_;
    QCommandLineOption passwordFile_;
    QCommandLineOption text_;
    bool search_ = false;
    QStringList searchWords_;
};

} // namespace mv

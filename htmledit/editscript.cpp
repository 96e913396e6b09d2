#include "editscript.h"

#include "uHtmlDocument.h"

#include <QFile>

// The scripts are in the library's resources (htmledit.qrc); a static
// library's resources are registered by name before their first use.
static void registerScripts() { Q_INIT_RESOURCE(htmledit); }

namespace mv::htmledit {

namespace {

// The text of one script of scripts/, read once by each caller's static.
QString readScript(const QString &name)
{
    registerScripts();
    QFile file(QStringLiteral(":/htmledit/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The editing surface's script %s is missing from the program's resources.", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString editScript(const QString &site, const QString &fileLinkPrefix)
{
    static const QString script = readScript(QStringLiteral("edit.js"));
    return script + QLatin1Char('(') + THtmlDocument::quote(site) + QStringLiteral(", ")
        + THtmlDocument::quote(fileLinkPrefix) + QStringLiteral(");\n");
}

QString warmUpScript()
{
    static const QString script = readScript(QStringLiteral("warmup.js"));
    return script;
}

QString insertHtmlScript(const QString &html)
{
    static const QString script = readScript(QStringLiteral("inserthtml.js"));
    return script + QLatin1Char('(') + THtmlDocument::quote(html) + QStringLiteral(");\n");
}

QString printHeadingScript(const QString &title, const QString &date)
{
    static const QString script = readScript(QStringLiteral("printheading.js"));
    return script + QLatin1Char('(') + THtmlDocument::quote(title) + QStringLiteral(", ") + THtmlDocument::quote(date)
        + QStringLiteral(");\n");
}

} // namespace mv::htmledit

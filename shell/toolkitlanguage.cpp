/*
 * Makes Chinese the default locale and installs Qt's Chinese translations for qtbase and
 * qtwebengine, counting those that loaded.
 */
#include "toolkitlanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mv {

int speakChinese(QCoreApplication &app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int found = 0;
    for (const char *name : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        // Parented to app; a translator that fails to load or install is deleted at once.
        auto *translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator))
            ++found;
        else
            delete translator;
    }
    return found;
}

} // namespace mv

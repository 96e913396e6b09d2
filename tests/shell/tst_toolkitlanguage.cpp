// The toolkit's own texts (standard buttons, its dialogs, the web engine's
// menu) read Chinese in the program whatever the user's locale, as the
// program's own texts do.

#include "toolkitlanguage.h"

#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QWebEnginePage>
#include <QtTest>

class TestToolkitLanguage : public QObject
{
    Q_OBJECT

private slots:
    void toolkitTextsAreChinese()
    {
        // The process's own locale stays English: what counts is the program's choice.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QDialogButtonBox before(QDialogButtonBox::Ok);
        QCOMPARE(before.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));

        QCOMPARE(mv::speakChinese(*qApp), 2);
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
        QColorDialog colours;
        QCOMPARE(colours.windowTitle(), QStringLiteral("选择颜色"));
        // With MV_SCREENSHOT_DIR set, the dialog is saved there as a picture.
        if (const QString folder = qEnvironmentVariable("MV_SCREENSHOT_DIR"); !folder.isEmpty()) {
            colours.show();
            QVERIFY(QTest::qWaitForWindowExposed(&colours));
            colours.grab().save(folder + QStringLiteral("/colour-dialog.png"));
        }
        QWebEnginePage page;
        QCOMPARE(page.action(QWebEnginePage::Copy)->text(), QStringLiteral("复制"));
        QCOMPARE(page.action(QWebEnginePage::Paste)->text(), QStringLiteral("粘贴"));
    }
};

QTEST_MAIN(TestToolkitLanguage)
#include "tst_toolkitlanguage.moc"

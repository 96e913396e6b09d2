// The program's windows on the web engine come from a plugin loaded after
// start-up: this test program is built as the program is (it does not link
// the engine) and loads the real plugin.

#include "knowledgebase/knowledgebase.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "dialogs.h"
#include "modalwatch.h"
#include "mvapplication.h"
#include "listing/documentquery.h"
#include "testdb.h"
#include "treeview.h"
#include "windowsloader.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Reads the process's memory map under /proc and reports whether the web engine's core library is
// mapped in. The tests use it to tell whether loading the windows module pulled in the engine. A
// map that cannot be opened counts as not loaded.
bool engineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

// Each test builds its own database, data module, knowledge base and window through open(). The
// window is built on the knowledge base, which is built on the data module, which opens the
// database's file. So they must go in the reverse order, which cleanup() keeps.
class TestWindowsModule : public QObject
{
    Q_OBJECT

    std::unique_ptr<mvtest::TestDb> db_;
    std::unique_ptr<TmvlabDm> dm_;
    std::unique_ptr<mv::KnowledgeBase> base_;
    std::unique_ptr<TfmDocumentList> w_;

    // Starts from a new test database holding one type row, id 4 named 'Top', which the command
    // arguments in the tests point at. The window fills its tree only after its first paint, so
    // tests that need the tree wait for its created signal. Tests then drive the window by
    // emitting commandRequested, which connectProgramCommands has wired up.
    TfmDocumentList &open()
    {
        db_ = std::make_unique<mvtest::TestDb>(false);
        db_->exec({"insert into type values (4, 0, 'Top')"});
        dm_ = std::make_unique<TmvlabDm>(db_->path());
        base_ = std::make_unique<mv::KnowledgeBase>(*dm_);
        w_ = std::make_unique<TfmDocumentList>(base_.get(), nullptr, TfmDocumentList::TreeLoading::AfterFirstPaint);
        mv::connectProgramCommands(w_.get());
        w_->show();
        return *w_;
    }

private slots:
    void cleanup()
    {
        // Watchers left by onNextModal are dropped before the window and data they may touch are
        // destroyed.
        mvtest::dropModalWatchers();
        w_.reset();
        base_.reset();
        dm_.reset();
        db_.reset();
    }

    // Runs first: once loaded, the module stays.
    void aModuleThatCannotBeLoadedIsReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        // The reason in each row is text the error box must contain: the file name for a missing
        // file, and the version that the mismatched module's file declares.
        QTest::newRow("missing") << QStringLiteral(MV_BUILD_DIR "/no-such-module") << QStringLiteral("no-such-module");
        // Refused from what its file says, before any of its code runs.
        QTest::newRow("another version") << QStringLiteral(MV_BUILD_DIR "/tests/mvmismatchedmodule")
                                         << QStringLiteral("0.9.0-elsewhere");
    }

    void aModuleThatCannotBeLoadedIsReported()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        mv::WindowsModule::setPath(path);
        TfmDocumentList &w = open();
        // The recorder is made after open(), so it counts only the boxes raised by the command
        // below.
        mv::DialogRecorder boxes;
        // The 4 in the argument is the type id that open() inserted.
        emit w.commandRequested(mv::WindowCommand::AddDocument, QStringLiteral("4-Add-Top"));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, mv::Dialogs::Kind::Error);
        QVERIFY2(boxes.boxes()[0].text.startsWith(QStringLiteral("编辑窗口的模块无法载入，无法打开该窗口：")),
                 qPrintable(boxes.boxes()[0].text));
        QVERIFY2(boxes.boxes()[0].text.contains(reason), qPrintable(boxes.boxes()[0].text));
        QVERIFY(!mv::WindowsModule::isLoaded());
        QVERIFY(!engineLoaded());
        // This variable staying empty is the check that none of the refused module's code ran.
        QVERIFY(qEnvironmentVariableIsEmpty("MV_MISMATCHED_PLUGIN_LOADED"));
        // A module that cannot be loaded does not take the main window down with it.
        QVERIFY(w.isVisible());
    }

    // The category dialogs are the program's own: without the plugin they
    // open, and the tree shows what they changed.
    void categoryDialogsOpenWithoutThePlugin_data()
    {
        QTest::addColumn<mv::WindowCommand>("command");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("tree");
        // Captions are the category id and its name. Adding under 4 gives the new category id 5,
        // and the iterator lists it after its parent; renaming keeps id 4.
        QTest::newRow("add") << mv::WindowCommand::AddSubCategory
                             << "Add-4-4 Top" << QStringList{"4 Top", "5 新的"};
        QTest::newRow("rename") << mv::WindowCommand::RenameCategory
                                << "Edit-4-4 Top" << QStringList{"4 新的"};
    }

    void categoryDialogsOpenWithoutThePlugin()
    {
        QFETCH(mv::WindowCommand, command);
        QFETCH(QString, argument);
        QFETCH(QStringList, tree);
        mv::WindowsModule::setPath(QStringLiteral(MV_BUILD_DIR "/no-such-module"));
        TfmDocumentList &w = open();
        QSignalSpy created(&w, &TfmDocumentList::created);
        // The dialogs change the tree, so the command waits until the tree has been filled.
        QVERIFY(created.wait(10000));
        mv::DialogRecorder boxes;
        bool sawDialog = false;
        mvtest::onNextModal<QDialog>([&](QDialog *d) {
            sawDialog = true;
            d->findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("新的"));
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        });
        // The dialog is modal and is answered from inside its own event loop, so sawDialog is
        // already set when the emit returns.
        emit w.commandRequested(command, argument);
        QVERIFY(sawDialog);
        // value(0) returns an empty entry on an empty list, and the message argument is evaluated
        // even when the check passes.
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.boxes().value(0).text));
        QStringList captions;
        // The iterator walks every item with parents before their children, so child categories
        // appear in the list too.
        for (QTreeWidgetItemIterator it(w.RzTreeView1); *it; ++it)
            captions << (*it)->text(0);
        QCOMPARE(captions, tree);
        QVERIFY(!mv::WindowsModule::isLoaded());
        QVERIFY(!engineLoaded());
    }

    // The engine is not there while the window comes up; the module follows
    // the tree, and its editor works on the program's own data module.
    void loadedAfterTheTreeAndWorksOnTheProgramsData()
    {
        mv::WindowsModule::setPath(QStringLiteral(MV_BUILD_DIR "/mvwebwindows"));
        // The engine is set up as if it had been there from the start.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("initialized from a plugin|AA_ShareOpenGLContexts")));
        TfmDocumentList &w = open();
        QSignalSpy created(&w, &TfmDocumentList::created);
        // The order matters here: the tree is shown and the engine is still absent, then the
        // module loads on its own within ten seconds.
        QVERIFY(created.wait(10000));
        QCOMPARE(w.RzTreeView1->topLevelItemCount(), 1);
        QVERIFY(!engineLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(mv::WindowsModule::isLoaded(), 10000);
        QVERIFY(engineLoaded());

        mv::DialogRecorder boxes;
        bool sawEditor = false;
        mvtest::onNextModal<QDialog>([&](QDialog *d) {
            // Only the editor window is handled; any other modal dialog is left alone.
            if (qstrcmp(d->metaObject()->className(), "TfmTemp") != 0)
                return;
            sawEditor = true;
            d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("模块里写的"));
            d->findChild<QToolButton *>(QStringLiteral("sbSave"))->click();
            // The editor is closed after saving, so the command can return.
            d->reject();
        });
        emit w.commandRequested(mv::WindowCommand::AddDocument, QStringLiteral("4-Add-Top"));
        QVERIFY(sawEditor);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, mv::Dialogs::Kind::Info);
        // Rows come back as columns joined by '|': the title written in the editor, with type 4.
        QCOMPARE(db_->rows("select title, typeid from documents"), QStringList{"模块里写的|4"});
        // The program's own window lists it.
        w.RzTreeView1->setCurrentItem(w.RzTreeView1->topLevelItem(0));
        // The click handler is called directly after selecting the item, so the listing query
        // reloads for that type.
        w.RzTreeView1Click();
        QCOMPARE(w.IBQueryDocument->rowCount(), 1);
    }
};

// The application object must exist before any widget is made, so main() is written out here
// rather than using QTEST_MAIN.
int main(int argc, char **argv)
{
    mv::Application app(argc, argv);
    mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0"));
    TestWindowsModule t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_windowsmodule.moc"

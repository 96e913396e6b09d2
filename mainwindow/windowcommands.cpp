/*
 * Turns the main window's commandRequested signal into actions. The category dialog, the subtree
 * deletion and the backup restore run here against the window's data module. The editor and the
 * lookup window come from the web-windows source; when it gives null, the command does nothing
 * more. ConnectWindowCommands wraps each run in reported and moves the source into the connection,
 * so the source lives as long as the connection does.
 */
#include "windowcommands.h"

#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "UnitType.h"
#include "backuprestorewindow.h"
#include "categorymodel.h"
#include "store/documentstore.h"
#include "dialogs.h"
#include "mvapplication.h"
#include "webwindows.h"

#include <QTreeWidgetItem>

void DeleteSelectedCategory(TfmDocumentList *window)
{
    QTreeWidgetItem *node = window->SelectedNode();
    if (!node)
        return;
    if (!mv::Dialogs::question(QStringLiteral("确定要删除该项吗?"), QStringLiteral("删除提示")))
        return;
    // Answering no to this second question still deletes the categories; only withDocuments is
    // false.
    const bool withDocuments =
        mv::Dialogs::question(QStringLiteral("确定要删除该级下所属文章吗?"), QStringLiteral("删除提示"));
    // The id is the node's first-column text up to the first space; "12 News" gives "12".
    const QString id = SplitString(node->text(0), QLatin1Char(' ')).value(0);
    try {
        window->dataModule().store().deleteCategorySubtree(id, withDocuments);
    } catch (const mv::db::DbError &e) {
        mv::Dialogs::error(e.message());
        return;
    } catch (const mv::InputError &e) {
        mv::Dialogs::error(e.message());
        return;
    }
    mv::Dialogs::info(QStringLiteral("已经成功删除所选类别!"));
    // The tree item is removed only after the store succeeded, and deleting it also removes its
    // child items from the tree.
    delete node;
}

void OpenBackupRestore(TfmDocumentList *window)
{
    const QString database = window->dataModule().IBDatabaseMV.databaseName();
    if (mv::db::isServerName(database)) {
        mv::Dialogs::error(QObject::tr("服务器上的数据库由服务器那边备份，这里没有它的备份可以恢复"));
        return;
    }
    auto *restore = new mv::BackupRestoreWindow(window->dataModule(), database, window);
    // Shown non-modally through open, and freed when it is closed.
    restore->setAttribute(Qt::WA_DeleteOnClose);
    restore->open();
}

void RunWindowCommand(TfmDocumentList *window, mv::WindowCommand command, const QString &argument,
                      const WebWindowsSource &web)
{
    switch (command) {
    case mv::WindowCommand::AddSubCategory:
    case mv::WindowCommand::RenameCategory:
        ShowTypeEditDialog(window, argument, window->dataModule());
        // Rebuilt whatever happened in the dialog.
        try {
            window->ReloadTree();
        } catch (...) {
            mv::Application::reportCurrentException();
        }
        break;
    case mv::WindowCommand::DeleteCategory:
        DeleteSelectedCategory(window);
        break;
    case mv::WindowCommand::AddDocument:
        if (mv::WebWindows *windows = web())
            windows->openEditor(window, window->dataModule(), argument, {});
        break;
    case mv::WindowCommand::EditDocument:
        if (mv::WebWindows *windows = web())
            windows->openEditor(window, window->dataModule(), argument, window->HitsToShow());
        break;
    case mv::WindowCommand::OpenLookup:
        if (mv::WebWindows *windows = web())
            windows->openLookup(window);
        break;
    case mv::WindowCommand::RestoreFromBackup:
        OpenBackupRestore(window);
        break;
    }
}

void ConnectWindowCommands(TfmDocumentList *window, WebWindowsSource web)
{
    QObject::connect(window, &TfmDocumentList::commandRequested, window,
                     mv::reported([window, web = std::move(web)](mv::WindowCommand command, const QString &argument) {
                         RunWindowCommand(window, command, argument, web);
                     }));
}

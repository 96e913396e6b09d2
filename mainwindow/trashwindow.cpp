/*
 * Shows the trash as a flat list, deleted categories first and deleted documents after them. A
 * parallel entries_ vector records, for each row, whether it is a category batch and its key.
 * Every action builds a fresh Versions over the data module's store and database, shows a database
 * error in a dialog, and then reloads. The list and entries_ are therefore rebuilt from the store
 * after a restore or an empty, whether or not it succeeded. showTrashWindow runs the dialog
 * modally on the stack.
 */
#include "trashwindow.h"

#include "dialogs.h"
#include "db/error.h"
#include "store/UnitDM.h"
#include "store/versions.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mv {

namespace {
QString when(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }
} // namespace

TrashWindow::TrashWindow(TmvlabDm &dm, std::function<QString()> chosenCategory, QWidget *parent)
    : QDialog(parent), dm_(dm), chosenCategory_(std::move(chosenCategory)), list_(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("TrashWindow"));
    setWindowTitle(tr("回收站"));
    resize(560, 380);
    list_->setObjectName(QStringLiteral("TrashList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({tr("类型"), tr("名称"), tr("删除时间")});
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *restore = buttons->addButton(tr("恢复"), QDialogButtonBox::ActionRole);
    restore->setObjectName(QStringLiteral("TrashRestore"));
    QPushButton *empty = buttons->addButton(tr("清空回收站"), QDialogButtonBox::DestructiveRole);
    empty->setObjectName(QStringLiteral("TrashEmpty"));
    buttons->addButton(QDialogButtonBox::Close);
    connect(restore, &QPushButton::clicked, this, &TrashWindow::restoreSelected);
    connect(empty, &QPushButton::clicked, this, &TrashWindow::emptyAll);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    reload();
}

void TrashWindow::reload()
{
    list_->clear();
    // entries_ is cleared together with the list, because row i of the list is entries_[i].
    entries_.clear();
    TrashContents trash;
    try {
        trash = Versions(dm_.store(), dm_.IBDatabaseMV).trash();
    } catch (const db::DbError &e) {
        Dialogs::error(tr("读取回收站失败：") + e.message());
        // After a read error both the list and entries_ stay empty, so restore and empty then do
        // nothing.
        return;
    }
    for (const TrashCategory &c : trash.categories) {
        list_->addTopLevelItem(new QTreeWidgetItem(
            {tr("类别"), tr("%1（%2 个类别，%3 篇文章）").arg(c.name).arg(c.categories).arg(c.documents), when(c.deletedAt)}));
        entries_.push_back({true, c.batch});
    }
    for (const TrashDocument &d : trash.documents) {
        list_->addTopLevelItem(new QTreeWidgetItem({tr("文章"), d.title, when(d.deletedAt)}));
        entries_.push_back({false, d.versionId});
    }
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

void TrashWindow::restoreSelected()
{
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // With no current item the index is -1, and nothing happens.
    if (row < 0 || size_t(row) >= entries_.size())
        return;
    const Entry e = entries_[size_t(row)];
    Versions versions(dm_.store(), dm_.IBDatabaseMV);
    // An empty string goes to Versions when no chooser was given.
    const QString chosen = chosenCategory_ ? chosenCategory_() : QString();
    try {
        if (e.category)
            versions.restoreCategories(e.key, chosen);
        else
            versions.restoreDocument(e.key, chosen);
    } catch (const InputError &error) {
        // An InputError's message is shown as it is, without the restore-failed prefix.
        Dialogs::error(error.message());
    } catch (const db::DbError &error) {
        Dialogs::error(tr("恢复失败：") + error.message());
    }
    reload();
}

void TrashWindow::emptyAll()
{
    // An empty list, including one left by a failed read, skips the question altogether.
    if (entries_.empty())
        return;
    // Nothing is removed unless the user confirms.
    if (!Dialogs::question(tr("确定要清空回收站吗？清空后将无法恢复。"), tr("清空回收站")))
        return;
    try {
        Versions(dm_.store(), dm_.IBDatabaseMV).emptyTrash();
    } catch (const db::DbError &error) {
        Dialogs::error(tr("清空回收站失败：") + error.message());
    }
    reload();
}

void showTrashWindow(TmvlabDm &dm, std::function<QString()> chosenCategory, QWidget *parent)
{
    TrashWindow window(dm, std::move(chosenCategory), parent);
    window.exec();
}

} // namespace mv

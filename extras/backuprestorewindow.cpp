/*
 * Two dialogs for getting data back from backups of the database at databasePath.
 * BackupRestoreWindow lists the backup files found for it and either restores the chosen one
 * whole, as a new file beside the database, or opens it so that single documents can be put back.
 * Both kinds of work run on the long background pool. progress() makes a fresh cancel flag that
 * the tool, its reply and the window share, and endWork() drops it, so a reply whose flag is no
 * longer cancel_ is ignored. BackupDocumentsWindow lists an opened backup's documents under a text
 * filter and writes the chosen one into the current database, either over the existing document or
 * as a new one.
 */
#include "backuprestorewindow.h"

#include "backup/backup.h"
#include "backup/backuprestore.h"
#include "db/storagefailure.h"
#include "dialogs.h"
#include "mvapplication.h"
#include "store/UnitDM.h"
#include "tasks/backgroundtask.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mv {

namespace {

// What a restore in the background hands back: the restored backup, or why
// there is none.
struct RestoreOutcome {
    std::shared_ptr<RestoredBackup> backup;
    // The new file written by a whole restore; it stays empty for a single-document read.
    QString restoredFile;
    QString error;
    // Set only when the tool threw RestoreCancelled; the reply then shows no message.
    bool cancelled = false;
};

// Runs f on a fresh outcome and turns a thrown error into outcome fields. RestoreCancelled is
// caught first, so it counts as a cancel even if it derives from a later type. DbError gives its
// message, and any other std::exception gives what() decoded from the local 8-bit encoding.
template<typename F>
RestoreOutcome attempt(F f)
{
    RestoreOutcome out;
    try {
        f(out);
    } catch (const RestoreCancelled &) {
        out.cancelled = true;
    } catch (const db::DbError &e) {
        out.error = e.message();
    } catch (const std::exception &e) {
        out.error = QString::fromLocal8Bit(e.what());
    }
    return out;
}

} // namespace

BackupRestoreWindow::BackupRestoreWindow(TmvlabDm &dm, const QString &databasePath, QWidget *parent)
    : QDialog(parent),
      dm_(dm),
      databasePath_(databasePath)
{
    setObjectName(QStringLiteral("BackupRestoreWindow"));
    setWindowTitle(tr("从备份恢复"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("备份（最新的在上）："), this));
    Backups = new QListWidget(this);
    Backups->setObjectName(QStringLiteral("Backups"));
    layout->addWidget(Backups);
    auto *buttons = new QHBoxLayout;
    RestoreWhole = new QPushButton(tr("恢复整个备份"), this);
    RestoreWhole->setObjectName(QStringLiteral("RestoreWhole"));
    RestoreOne = new QPushButton(tr("恢复单个文档…"), this);
    RestoreOne->setObjectName(QStringLiteral("RestoreOne"));
    auto *close = new QPushButton(tr("关闭"), this);
    buttons->addWidget(RestoreWhole);
    buttons->addWidget(RestoreOne);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(460, 320);

    connect(RestoreWhole, &QPushButton::clicked, this, reported(this, &BackupRestoreWindow::restoreWhole));
    connect(RestoreOne, &QPushButton::clicked, this, reported(this, &BackupRestoreWindow::restoreOne));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    fillBackups();
}

BackupRestoreWindow::~BackupRestoreWindow()
{
    // A restore still running ends its tool; its late result is dropped.
    if (cancel_)
        *cancel_ = true;
}

void BackupRestoreWindow::fillBackups()
{
    Backups->clear();
    // The backup folder is derived from the database path, and only backups belonging to that
    // database are listed.
    const QStringList files = backupsIn(backupFolderFor(databasePath_), databasePath_);
    for (const QString &file : files) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1    %2")
                .arg(backupTime(file).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QFileInfo(file).fileName()),
            Backups);
        // The full path is kept in the item data, because the row text shows only the time and the
        // file name.
        item->setData(Qt::UserRole, file);
    }
    if (!files.isEmpty())
        Backups->setCurrentRow(0);
    RestoreWhole->setEnabled(!files.isEmpty());
    RestoreOne->setEnabled(!files.isEmpty());
    // The placeholder row carries no item data, so chosenBackup() is empty for it and neither
    // restore can start from it.
    if (files.isEmpty())
        Backups->addItem(tr("（%1 里还没有备份）").arg(QDir::toNativeSeparators(backupFolderFor(databasePath_))));
}

QString BackupRestoreWindow::chosenBackup() const
{
    const QListWidgetItem *item = Backups->currentItem();
    // Empty when there is no current row or when the current row is the placeholder.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QProgressDialog *BackupRestoreWindow::progress(const QString &text)
{
    // A non-null cancel_ also marks work as running, and both restores refuse to start while it is
    // set.
    cancel_ = std::make_shared<std::atomic_bool>(false);
    // A range of 0 to 0 shows a busy bar with no percentage.
    progress_ = new QProgressDialog(text, tr("取消"), 0, 0, this);
    progress_->setObjectName(QStringLiteral("RestoreProgress"));
    progress_->setWindowTitle(tr("从备份恢复"));
    progress_->setMinimumDuration(0);
    // With auto close and auto reset off, the dialog stays up until endWork() deletes it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Cancelled: the tool ends, and what it still hands back is dropped.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (cancel_)
            *cancel_ = true;
        endWork();
        emit restoreEnded();
    });
    progress_->open();
    RestoreWhole->setEnabled(false);
    RestoreOne->setEnabled(false);
    return progress_;
}

void BackupRestoreWindow::endWork()
{
    // Dropped first, so that any reply still on its way sees a different flag.
    cancel_.reset();
    if (progress_) {
        // Disconnected before deletion so the dying dialog cannot run the cancel handler again.
        progress_->disconnect(this);
        progress_->deleteLater();
        progress_ = nullptr;
    }
    // The buttons come back only for a real backup. With just the placeholder row the count is 1
    // but chosenBackup() is empty, so they stay off.
    RestoreWhole->setEnabled(Backups->count() > 0 && !chosenBackup().isEmpty());
    RestoreOne->setEnabled(RestoreWhole->isEnabled());
}

void BackupRestoreWindow::restoreWhole()
{
    const QString backup = chosenBackup();
    if (backup.isEmpty() || cancel_)
        return;
    if (!Dialogs::question(
            tr("把备份“%1”恢复成数据库旁边的一个新文件吗？\n当前数据库不会改变。").arg(QFileInfo(backup).fileName()),
            tr("恢复整个备份")))
        return;
    progress(tr("正在恢复整个备份，请稍候…"));
    // The task gets copies of the flag and the path and never touches the window. Holding the flag
    // keeps it alive after the window is gone, and the destructor sets it.
    const auto cancel = cancel_;
    const QString database = databasePath_;
    tasks::run(
        tasks::Pool::Long, this,
        [backup, database, cancel] {
            return attempt(
                [&](RestoreOutcome &out) { out.restoredFile = restoreWholeBackup(backup, database, cancel.get()); });
        },
        [this, cancel](const RestoreOutcome &out) {
            // The shared pointers are compared by identity. After a cancel, cancel_ is null or
            // belongs to a newer operation.
            if (cancel != cancel_)
                return; // cancelled meanwhile
            // The work is ended and restoreEnded sent before any message box, so the buttons are
            // already usable again when the user reads the result.
            endWork();
            emit restoreEnded();
            if (out.cancelled)
                return;
            if (!out.error.isEmpty()) {
                Dialogs::error(out.error);
                return;
            }
            const QString file = QDir::toNativeSeparators(out.restoredFile);
            // The current database is left as it was. The message names the two ways to use the
            // new file: start the program with --database and that file, or give the file the
            // database's own name.
            Dialogs::info(tr("备份已恢复到新文件：\n%1\n\n当前数据库没有改变。要使用恢复出的文件，请退出程序，再用\n"
                             "    --database \"%1\"\n启动程序；或者退出后把它改名为 %2。")
                              .arg(file, QFileInfo(databasePath_).fileName()));
        });
}

void BackupRestoreWindow::restoreOne()
{
    const QString backup = chosenBackup();
    if (backup.isEmpty() || cancel_)
        return;
    progress(tr("正在读取备份，请稍候…"));
    const auto cancel = cancel_;
    tasks::run(
        tasks::Pool::Long, this,
        [backup, cancel] {
            return attempt(
                [&](RestoreOutcome &out) { out.backup = std::make_shared<RestoredBackup>(backup, cancel.get()); });
        },
        [this, cancel](const RestoreOutcome &out) {
            if (cancel != cancel_)
                return; // cancelled meanwhile
            endWork();
            emit restoreEnded();
            if (out.cancelled)
                return;
            if (!out.error.isEmpty()) {
                Dialogs::error(out.error);
                return;
            }
            auto *documents = new BackupDocumentsWindow(dm_, out.backup, this);
            // Opened window-modal over this window and freed when it closes.
            documents->setAttribute(Qt::WA_DeleteOnClose);
            documents->open();
        });
}

BackupDocumentsWindow::BackupDocumentsWindow(TmvlabDm &dm, std::shared_ptr<RestoredBackup> backup, QWidget *parent)
    : QDialog(parent),
      dm_(dm),
      backup_(std::move(backup))
{
    setObjectName(QStringLiteral("BackupDocumentsWindow"));
    setWindowTitle(tr("备份中的文档：%1").arg(QFileInfo(backup_->backupFile()).fileName()));
    auto *layout = new QVBoxLayout(this);
    Filter = new QLineEdit(this);
    Filter->setObjectName(QStringLiteral("Filter"));
    Filter->setPlaceholderText(tr("筛选：标题、类别或编号里的文字"));
    Filter->setClearButtonEnabled(true);
    layout->addWidget(Filter);
    Documents = new QTreeWidget(this);
    Documents->setObjectName(QStringLiteral("Documents"));
    Documents->setRootIsDecorated(false);
    Documents->setHeaderLabels({tr("编号"), tr("标题"), tr("日期"), tr("类别")});
    Documents->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    Documents->header()->setStretchLastSection(false);
    for (const BackupDocument &d : backup_->documents()) {
        auto *item = new QTreeWidgetItem(Documents, {d.id, d.title, d.date, d.category});
        // The id is also stored in the item data of column 0, and restoreChosen() reads it from
        // there.
        item->setData(0, Qt::UserRole, d.id);
    }
    if (Documents->topLevelItemCount() > 0)
        Documents->setCurrentItem(Documents->topLevelItem(0));
    layout->addWidget(Documents);
    auto *buttons = new QDialogButtonBox(this);
    RestoreChosen = buttons->addButton(tr("恢复所选文档"), QDialogButtonBox::ActionRole);
    RestoreChosen->setObjectName(QStringLiteral("RestoreChosen"));
    buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    resize(640, 420);

    connect(Filter, &QLineEdit::textChanged, this, &BackupDocumentsWindow::applyFilter);
    connect(RestoreChosen, &QPushButton::clicked, this, reported(this, &BackupDocumentsWindow::restoreChosen));
    connect(Documents, &QTreeWidget::itemDoubleClicked, this, reported([this] { restoreChosen(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The temporary copy of the backup goes with the last holder.
BackupDocumentsWindow::~BackupDocumentsWindow() = default;

void BackupDocumentsWindow::applyFilter(const QString &text)
{
    // The filter trims the text and matches any column, ignoring case. For example "ab" shows a
    // row whose title is "Labels", and empty text shows every row.
    const QString wanted = text.trimmed();
    for (int i = 0; i < Documents->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = Documents->topLevelItem(i);
        bool match = wanted.isEmpty();
        for (int column = 0; !match && column < Documents->columnCount(); ++column)
            match = item->text(column).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!match);
    }
}

void BackupDocumentsWindow::restoreChosen()
{
    const QTreeWidgetItem *item = Documents->currentItem();
    // A row hidden by the filter counts as no choice, so a document that is out of sight cannot be
    // restored.
    if (!item || item->isHidden()) {
        Dialogs::error(tr("请先在列表里选一个文档"));
        return;
    }
    const QString id = item->data(0, Qt::UserRole).toString();
    const QString title = item->text(1);
    try {
        const std::optional<StoredDocument> doc = backup_->document(id);
        if (!doc) {
            Dialogs::error(tr("备份里读不到文档“%1”，没有恢复").arg(title));
            return;
        }
        // Whether the id is still in the current database decides the question: overwrite the
        // document, or put it back as a new one.
        const bool exists = documentExists(dm_, id);
        const bool go = exists
            ? Dialogs::question(tr("当前数据库里还有文档“%1”（编号 %2）。\n用备份里的版本覆盖它吗？").arg(title, id),
                                tr("覆盖当前文档"))
            : Dialogs::question(tr("文档“%1”在当前数据库里已经没有了。\n把备份里的它作为新文档放回吗？").arg(title),
                                tr("作为新文档"));
        if (!go)
            return;
        const DocumentRestoreResult result = restoreDocument(dm_, *doc);
        // A document put back as new is reported with the id restoreDocument returned.
        if (result.updated)
            Dialogs::info(tr("已用备份里的版本覆盖文档“%1”。").arg(title));
        else
            Dialogs::info(tr("已把文档“%1”作为新文档放回（编号 %2）。").arg(title, result.id));
    } catch (const db::DbError &e) {
        // Database errors and input errors are both reported with the title. Any other exception
        // leaves the method.
        Dialogs::error(tr("没有恢复文档“%1”：%2").arg(title, db::failedChangeText(e)));
    } catch (const InputError &e) {
        Dialogs::error(tr("没有恢复文档“%1”：%2").arg(title, e.message()));
    }
}

} // namespace mv

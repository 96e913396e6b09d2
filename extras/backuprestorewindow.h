#pragma once

// The window for bringing back a backup: the backups beside the database,
// newest first; the whole backup restored into a new file beside it, or the
// documents of one listed and a chosen one put back. A thin face over
// core/backup/backuprestore: the restores run on the background pool while
// the window keeps answering.

#include <QDialog>

#include <atomic>
#include <memory>

class QLineEdit;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QTreeWidget;
class TmvlabDm;

namespace mv {

class RestoredBackup;

class BackupRestoreWindow : public QDialog
{
    Q_OBJECT
public:
    BackupRestoreWindow(TmvlabDm &dm, const QString &databasePath, QWidget *parent = nullptr);
    ~BackupRestoreWindow() override;

    // The backup chosen in the list; empty when none.
    QString chosenBackup() const;

    QListWidget *Backups;
    QPushButton *RestoreWhole;
    QPushButton *RestoreOne;

public slots:
    void restoreWhole();
    void restoreOne();

signals:
    // A restore in the background ended (shown or failed) or was cancelled.
    void restoreEnded();

private:
    void fillBackups();
    // A progress box whose cancel sets the flag of the running restore.
    QProgressDialog *progress(const QString &text);
    void endWork();

    TmvlabDm &dm_;
    QString databasePath_;
    std::shared_ptr<std::atomic_bool> cancel_;
    QProgressDialog *progress_ = nullptr;
};

// The documents of a restored backup, with a filter box; the chosen one is
// put back into the database after a question.
class BackupDocumentsWindow : public QDialog
{
    Q_OBJECT
public:
    BackupDocumentsWindow(TmvlabDm &dm, std::shared_ptr<RestoredBackup> backup, QWidget *parent = nullptr);
    ~BackupDocumentsWindow() override;

    QLineEdit *Filter;
    QTreeWidget *Documents;
    QPushButton *RestoreChosen;

public slots:
    void applyFilter(const QString &text);
    void restoreChosen();

private:
    TmvlabDm &dm_;
    std::shared_ptr<RestoredBackup> backup_;
};

} // namespace mv

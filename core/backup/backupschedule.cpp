#include "backup/backupschedule.h"

#include "backup/backup.h"
#include "db/fbsql.h"
#include "files/privatefiles.h"
#include "tasks/backgroundtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <utility>

namespace mv {

namespace {
constexpr qint64 DaySeconds = 24 * 60 * 60;
// The log keeps its last lines only.
constexpr qint64 LogLimitBytes = 64 * 1024;
// A new log is made for the owner alone (see privatefiles.h).
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

BackupSchedule::BackupSchedule(const QString &databasePath, Timing timing, QObject *parent)
    : QObject(parent),
      databasePath_(databasePath),
      folder_(backupFolderFor(databasePath)),
      timing_(timing),
      timer_(new QTimer(this)),
      lastInput_(QDateTime::currentDateTime())
{
    QTimer::singleShot(timing_.firstCheckMs, this, [this] { check(true); });
    connect(timer_, &QTimer::timeout, this, [this] { check(false); });
    timer_->start(timing_.checkEveryMs);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QString BackupSchedule::logFile() const { return QFileInfo(folder_).absolutePath() + QStringLiteral("/backups.log"); }

bool BackupSchedule::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        lastInput_ = QDateTime::currentDateTime();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool BackupSchedule::due() const
{
    const QDateTime now = QDateTime::currentDateTime();
    if (lastFailure_.isValid() && lastFailure_.secsTo(now) < DaySeconds)
        return false;
    const QStringList backups = backupsIn(folder_, databasePath_);
    return backups.isEmpty() || backupTime(backups.first()).secsTo(now) >= DaySeconds;
}

void BackupSchedule::check(bool atStart)
{
    if (running_ || !due())
        return;
    // Later in the run, only while nobody works with the program.
    if (!atStart && lastInput_.msecsTo(QDateTime::currentDateTime()) < timing_.idleMs)
        return;
    running_ = true;
    tasks::run(
        tasks::Pool::Long, this,
        [path = databasePath_, folder = folder_] {
            std::pair<bool, QString> result{true, QString()};
            try {
                result.second = backupDatabase(path, folder, Keep);
            } catch (const db::DbError &e) {
                result = {false, e.message()};
            } catch (const std::exception &e) {
                result = {false, QString::fromLocal8Bit(e.what())};
            }
            return result;
        },
        [this](std::pair<bool, QString> result) { done(result.first, result.second); });
}

void BackupSchedule::done(bool ok, const QString &fileOrError)
{
    running_ = false;
    if (ok) {
        lastFailure_ = QDateTime();
        log(QStringLiteral("backup %1").arg(QDir::toNativeSeparators(fileOrError)));
    } else {
        lastFailure_ = QDateTime::currentDateTime();
        qWarning("backup of %s failed: %s", qPrintable(databasePath_), qPrintable(fileOrError));
        log(QStringLiteral("backup failed: %1").arg(fileOrError));
    }
    emit finished(ok, fileOrError);
}

void BackupSchedule::log(const QString &line)
{
    const QString path = logFile();
    QFile f(path);
    if (f.size() > LogLimitBytes && f.open(QIODevice::ReadOnly)) {
        QByteArray kept = f.readAll();
        f.close();
        kept = kept.mid(kept.indexOf('\n', kept.size() - LogLimitBytes / 2) + 1);
        // In place only once the shorter log is whole: a full disk keeps the
        // log as it was.
        QSaveFile shorter(path);
        if (shorter.open(QIODevice::WriteOnly) && makeOwnerOnly(shorter.handle()) && shorter.write(kept) == kept.size())
            shorter.commit();
    }
    const bool existed = f.exists();
    const qint64 before = existed ? f.size() : 0;
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8();
    // A log an older version made for everyone to read is closed too.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, OwnerOnly) && makeOwnerOnly(f.handle())
        && f.write(bytes) == bytes.size())
        return;
    // A full disk or a read-only folder: the line stays in the warnings
    // only. Part of a line is taken back, and a log made just for it goes,
    // so no empty or broken log is left.
    const QString why = f.errorString();
    if (f.isOpen()) {
        if (existed)
            f.resize(before);
        f.close();
        if (!existed)
            f.remove();
    }
    qWarning("backup log %s not written: %s (%s)", qPrintable(QDir::toNativeSeparators(path)), qPrintable(why),
             qPrintable(line));
}

} // namespace mv

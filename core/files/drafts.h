#pragma once

// Unsaved work of the editor, kept in the user's data folder while it is
// typed, so that a crash, a kill or a power cut does not take it: one JSON
// file per editor window, replaced as a whole each time (QSaveFile), in a
// folder for the owner alone (0700, files 0600). A draft file read back is
// untrusted: a file that is too large, not JSON or of the wrong shape is
// skipped with the reason, and its values are checked before anyone uses
// them (a document id goes into statement text: digits only).

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace mv {

struct Draft {
    // The database the document belongs to, as the program opened it.
    QString database;
    // The stored document's id (decimal digits), empty for a new one.
    QString documentId;
    QString title;
    // The category's id (decimal digits, or empty) and name as shown.
    QString typeId;
    QString typeName;
    // The body as the editing surface gives it.
    QString body;
    // When it was written, in UTC.
    QDateTime written;

    bool isNew() const { return documentId.isEmpty(); }
    // The same work (the time aside).
    bool sameWork(const Draft &other) const;
};

class DraftFolder
{
public:
    // The largest draft file read back; a body of the most characters the
    // editor opens, all of it Chinese, takes 24 MiB in UTF-8.
    static constexpr qint64 MaxFileBytes = 40 * 1024 * 1024;
    // The most characters of body and title a draft may hold.
    static constexpr qsizetype MaxBodyChars = 8 * 1024 * 1024;
    static constexpr qsizetype MaxTitleChars = 4096;

    // "drafts" in the user's data folder.
    static QString defaultPath();

    explicit DraftFolder(const QString &path = defaultPath());
    const QString &path() const { return path_; }

    // A name for a new draft file in the folder (not made yet).
    QString newFile() const;

    // Replaces file with draft, atomically; the folder is made first when
    // missing. False, with the reason, when it was not written.
    bool write(const QString &file, const Draft &draft, QString *why = nullptr) const;

    // A draft file as read back, or nothing with the reason.
    static std::optional<Draft> read(const QString &file, QString *why = nullptr, qint64 maxBytes = MaxFileBytes);
    // The file's text for a draft (what write stores).
    static QByteArray encode(const Draft &draft);
    static std::optional<Draft> decode(const QByteArray &bytes, QString *why = nullptr);

    struct Found {
        QString file;
        Draft draft;
    };
    struct Skipped {
        QString file;
        QString why;
    };
    struct Listing {
        QList<Found> drafts; // oldest first
        QList<Skipped> skipped;
    };
    // Every draft file in the folder; with database given, only the drafts
    // of that database (the damaged files are listed all the same).
    Listing list(const QString &database = QString()) const;

    // Whether two names of a database name the same one.
    static bool sameDatabase(const QString &a, const QString &b);

    // Removes a draft file; true when it is gone.
    static bool remove(const QString &file);

private:
    QString path_;
};

} // namespace mv

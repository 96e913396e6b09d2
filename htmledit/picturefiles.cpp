/*
 * Decides which files the editing surface shows as pictures, and how documents link them.
 * pictureType judges a regular file by its content against a short list of types. pictureInside
 * resolves the folder and the file to canonical paths, and keeps the file only when it lies under
 * the folder and is such a picture. Links are relative to linkBase, the parent of the image
 * folder: pictureLink writes "folder/name", and pictureForPath resolves such paths back through
 * pictureInside. pictureForFileLink serves older absolute "file:" links, and copyPicture makes
 * owner-only copies.
 */
#include "picturefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace mv::htmledit {

namespace {

// What the engine shows in a picture and nothing more; an SVG shown as a
// picture runs no script and loads nothing.
bool isShownType(const QString &name)
{
    static const QStringList types{
        QStringLiteral("image/png"),     QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
        QStringLiteral("image/bmp"),     QStringLiteral("image/webp"), QStringLiteral("image/vnd.microsoft.icon"),
        QStringLiteral("image/svg+xml"),
    };
    return types.contains(name);
}

QString folderPath(const QString &folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// The picture file path names, when it lies inside imageFolder after every
// link is followed.
QString pictureInside(const QString &imageFolder, const QString &path)
{
    // canonicalFilePath is empty for a missing path and resolves symlinks and "..", so a link
    // pointing outside the folder fails the prefix test.
    const QString folder = QFileInfo(imageFolder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty())
        return QString();
    // The trailing slash keeps /a/images2/x from passing as inside /a/images; the root already
    // ends with one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!file.startsWith(prefix) || pictureType(file).isEmpty())
        return QString();
    return file;
}

} // namespace

QString pictureType(const QString &path)
{
    const QFileInfo info(path);
    // A pipe or a device would hold the reader up, or never end.
    if (!info.isFile())
        return QString();
    static const QMimeDatabase types;
    // MatchContent lets the bytes decide over the file name.
    const QString name = types.mimeTypeForFile(info.absoluteFilePath(), QMimeDatabase::MatchContent).name();
    return isShownType(name) ? name : QString();
}

QString pictureExtension(const QString &fileName, const QString &type)
{
    static const QMimeDatabase types;
    const QMimeType mime = types.mimeTypeForName(type);
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Photo.JPG" of image/jpeg keeps ".JPG", as "jpg" is one of the type's suffixes; "a.bin" of
    // image/png gets the preferred suffix instead.
    if (dot >= 0 && mime.suffixes().contains(name.mid(dot + 1).toLower()))
        return name.mid(dot);
    const QString suffix = mime.preferredSuffix();
    // An unknown type has no suffix, which gives an empty extension.
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

bool copyPicture(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    QFile target(to);
    // Reports the error of whichever device failed.
    const auto fail = [&](const QFileDevice &which) {
        if (error)
            *error = which.errorString();
        return false;
    };
    if (!source.open(QIODevice::ReadOnly))
        return fail(source);
    // NewOnly fails when the target exists, so no file is overwritten.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(target);
    // The umask cannot widen the mode asked for; set exactly all the same.
    bool ok = target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray block;
    // Copies in 64 KiB blocks; an empty read before the end counts as a failure.
    while (ok && !source.atEnd()) {
        block = source.read(1 << 16);
        ok = !block.isEmpty() && target.write(block) == block.size();
    }
    ok = ok && target.flush();
    if (!ok) {
        // The target's error is preferred, since a failed write or flush shows there; otherwise
        // the read failed.
        const QString why = target.error() != QFileDevice::NoError ? target.errorString() : source.errorString();
        target.close();
        // A partial copy is removed.
        target.remove();
        if (error)
            *error = why;
        return false;
    }
    return true;
}

QString linkBase(const QString &imageFolder)
{
    QDir folder(folderPath(imageFolder));
    // /data/db/images gives /data/db; the root stays the root.
    if (!folder.isRoot())
        folder.setPath(QFileInfo(folder.path()).path());
    return folder.path();
}

QString pictureLink(const QString &imageFolder, const QString &fileName)
{
    // toPercentEncoding also encodes "/", so the name stays one segment: "a b.png" in images gives
    // "images/a%20b.png".
    const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    const QDir folder(folderPath(imageFolder));
    // An image folder at the root is its own link base, so the link is the name alone.
    if (folder.isRoot())
        return encodedName;
    return QString::fromLatin1(QUrl::toPercentEncoding(folder.dirName())) + QLatin1Char('/') + encodedName;
}

QString pictureForPath(const QString &imageFolder, const QString &path)
{
    // A ".." in path is caught by the canonical check in pictureInside.
    return pictureInside(imageFolder, linkBase(imageFolder) + QLatin1Char('/') + path);
}

QString pictureForFileLink(const QString &imageFolder, const QString &link)
{
    QStringList candidates;
    const QString written = link.trimmed();
    if (written.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)
        && written.mid(7).startsWith(QLatin1Char('/')))
        candidates << written.mid(7);
    const QUrl url(written);
    if (url.isLocalFile())
        candidates << url.toLocalFile();
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        // The first candidate that is an existing picture wins, wherever it lies.
        if (info.isFile() && !pictureType(info.canonicalFilePath()).isEmpty())
            return info.canonicalFilePath();
    }
    // Falls back to a file of the same name inside the image folder, which must pass the inside
    // check.
    for (const QString &candidate : std::as_const(candidates)) {
        const QString name = QFileInfo(candidate).fileName();
        // A path ending in "/" has no name and is skipped.
        if (name.isEmpty())
            continue;
        const QString moved = pictureInside(imageFolder, folderPath(imageFolder) + QLatin1Char('/') + name);
        if (!moved.isEmpty())
            return moved;
    }
    return QString();
}

} // namespace mv::htmledit

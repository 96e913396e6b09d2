#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mv::db {

// Creates a new database file (dialect 3, no default character set) and runs
// the given statements in it, committing after each. Refuses an existing file.
void createDatabase(const QString &path, const QByteArray &user, const QByteArray &password,
                    const QStringList &statements);

} // namespace mv::db

/*
 * Creates a database at a local path or on a server and fills it by running each given statement
 * in its own transaction, committed before the next one starts. dpbFor supplies the login and, for
 * a new database, its dialect and page size. If anything fails after the database exists, it is
 * dropped, so no half-built database is left behind.
 */
#include "db/createdatabase.h"

#include "db/attach.h"
#include "db/engine.h"
#include "text/gbkcodec.h"

#include <QFile>
#include <QFileInfo>

#include <firebird/Interface.h>

using namespace Firebird;
using namespace mv::db::engine;

namespace mv::db {

void createDatabase(const QString &path, const QByteArray &user, const QByteArray &password,
                    const QStringList &statements)
{
    // Only a local file is checked here; for a server name, whether it already exists is left to
    // the server.
    if (!isServerName(path) && QFileInfo::exists(path))
        throw DbError(QStringLiteral("File %1 already exists; it is left untouched").arg(path));
    guarded([&] {
        Status st;
        // With create set, dpbFor adds dialect 3 and the 8192-byte page size and leaves out the
        // flag that stops the file's triggers.
        const QByteArray dpb = dpbFor(&st, path, user, password, true);
        IProvider *prov = master()->getDispatcher();
        IAttachment *att = nullptr;
        try {
            att = prov->createDatabase(&st, QFile::encodeName(path).constData(), unsigned(dpb.size()),
                                       reinterpret_cast<const unsigned char *>(dpb.constData()));
            for (const QString &s : statements) {
                const QByteArray sql = GbkCodec::encode(s);
                // An empty parameter block asks for the engine's default transaction.
                ITransaction *tra = att->startTransaction(&st, 0, nullptr);
                att->execute(&st, tra, unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                             nullptr);
                tra->commit(&st);
            }
            att->detach(&st);
            // Cleared once detached, so the handler below never drops a database that was
            // completed.
            att = nullptr;
        } catch (...) {
            if (att) {
                try {
                    Status st2;
                    // If the drop itself fails, the handle is still let go of by releasing it.
                    att->dropDatabase(&st2);
                } catch (...) {
                    att->release();
                }
            }
            prov->release();
            throw;
        }
        prov->release();
    });
}

} // namespace mv::db

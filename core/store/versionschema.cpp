#include "store/versionschema.h"

#include "db/fbsql.h"
#include "db/owncode.h"
#include "store/columnwidths.h"

#include <vector>

namespace mv {

namespace {

struct VersionObject {
    char kind; // G generator, R relation, I index, T trigger
    const char *name;
    QString statement;
};

std::vector<VersionObject> versionObjects()
{
    return {
        {'G', "MV_VERSION_SEQ", QStringLiteral("create sequence MV_VERSION_SEQ")},
        {'R', "MV_VERSIONS",
         QStringLiteral("create table MV_VERSIONS ("
                        " VERSION_ID bigint not null,"
                        " DOC_ID integer not null,"
                        " TITLE varchar(%1),"
                        " \"DATE\" date,"
                        " TYPEID integer,"
                        " CONTENT blob sub_type text,"
                        " KEPT_AT timestamp not null,"
                        " WHY char(1) not null,"
                        " BATCH bigint not null,"
                        " constraint PK_MV_VERSIONS primary key (VERSION_ID))")
             .arg(TitleBytes)},
        {'I', "IX_MV_VERSIONS_DOC", QStringLiteral("create index IX_MV_VERSIONS_DOC on MV_VERSIONS (DOC_ID)")},
        {'R', "MV_TRASH_TYPES",
         QStringLiteral("create table MV_TRASH_TYPES ("
                        " TRASH_ID bigint not null,"
                        " ID integer not null,"
                        " PARENTID integer,"
                        " TYPENAME varchar(%1),"
                        " KEPT_AT timestamp not null,"
                        " BATCH bigint not null,"
                        " constraint PK_MV_TRASH_TYPES primary key (TRASH_ID))")
             .arg(TypeNameBytes)},
        {'T', "MV_VERSIONS_BUD", ownTrigger("MV_VERSIONS_BUD").createStatement()},
        {'T', "MV_TRASH_TYPES_BD", ownTrigger("MV_TRASH_TYPES_BD").createStatement()},
    };
}

bool exists(db::Connection &c, const VersionObject &o)
{
    QString sql;
    switch (o.kind) {
    case 'G':
        sql = QStringLiteral("select 1 from rdb$generators where rdb$generator_name='%1'");
        break;
    case 'R':
        sql = QStringLiteral("select 1 from rdb$relations where rdb$relation_name='%1'");
        break;
    case 'I':
        sql = QStringLiteral("select 1 from rdb$indices where rdb$index_name='%1'");
        break;
    default:
        sql = QStringLiteral("select 1 from rdb$triggers where rdb$trigger_name='%1'");
        break;
    }
    db::Query q(c);
    q.setSql(sql.arg(QLatin1String(o.name)));
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

} // namespace

QStringList versionStatements()
{
    QStringList out;
    for (const VersionObject &o : versionObjects())
        out.append(o.statement);
    return out;
}

void ensureVersions(db::Connection &c)
{
    for (const VersionObject &o : versionObjects()) {
        if (exists(c, o))
            continue;
        try {
            // Each in a transaction of its own: a trigger names the tables
            // made before it.
            c.runUnit([&] {
                db::Query q(c);
                q.setSql(o.statement);
                q.execute();
            });
        } catch (const db::DbError &) {
            // Another program adding it at the same time is no failure.
            if (!exists(c, o))
                throw;
        }
    }
}

bool hasVersions(db::Connection &c)
{
    return exists(c, VersionObject{'T', "MV_VERSIONS_BUD", {}}) && exists(c, VersionObject{'T', "MV_TRASH_TYPES_BD", {}});
}

} // namespace mv

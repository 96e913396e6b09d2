#include "store/schemaobjects.h"

#include "db/fbsql.h"

namespace mv {

bool schemaObjectExists(db::Connection &c, const SchemaObject &o)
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

void addMissingSchemaObjects(db::Connection &c, const std::vector<SchemaObject> &objects)
{
    for (const SchemaObject &o : objects) {
        if (schemaObjectExists(c, o))
            continue;
        try {
            // Each in a transaction of its own: a trigger names the table
            // made before it.
            c.runUnit([&] {
                db::Query q(c);
                q.setSql(o.statement);
                q.execute();
            });
        } catch (const db::DbError &) {
            // Another program adding it at the same time is no failure.
            if (!schemaObjectExists(c, o))
                throw;
        }
    }
}

} // namespace mv

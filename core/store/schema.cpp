/*
 * Builds the statements for a new database file and brings older files up to date.
 * schemaStatements joins the two tables, their indexes and the first category with the change-log,
 * event-trigger and version statements, and createSchemaDatabase hands that whole list to
 * db::createDatabase. For an existing file, ensureChangeLog and ensureChangeEvents add only the
 * objects whose names the system tables lack. The change log's objects come from one list,
 * logObjects, which is read both when a file is made and when one is completed, so both paths make
 * the same objects.
 */
#include "store/schema.h"

#include "store/UnitDM.h"
#include "store/versionschema.h"
#include "db/fbsql.h"
#include "db/owncode.h"
#include "store/schemaobjects.h"

#include <iterator>
#include <vector>

#include <QRandomGenerator>

namespace mv {

QStringList schemaStatements()
{
    // Order matters: the appended lists hold triggers, and a trigger can only be created on a
    // table that already exists.
    return QStringList{
               QStringLiteral("create table DOCUMENTS ("
                              " ID integer not null,"
                              " TITLE varchar(%1),"
                              " \"DATE\" date default current_date,"
                              " TYPEID integer not null,"
                              " CONTENT blob sub_type text,"
                              " constraint PK_DOCUMENTS primary key (ID))")
                   .arg(TitleBytes),
               QStringLiteral("create table TYPE ("
                              " ID integer not null,"
                              " PARENTID integer,"
                              " TYPENAME varchar(%1),"
                              " constraint PK_TYPE primary key (ID))")
                   .arg(TypeNameBytes),
               QStringLiteral("create index IX_DOCUMENTS_TYPEID on DOCUMENTS (TYPEID)"),
               QStringLiteral("create index IX_TYPE_PARENTID on TYPE (PARENTID)"),
               QStringLiteral("insert into TYPE (ID, PARENTID, TYPENAME) values (1, 0, '我的资料')"),
           }
    + changeLogStatements() + changeEventStatements() + versionStatements();
}

namespace {

QString tagStatement()
{
    // Never 0, which is an untagged file's value.
    const quint64 tag = (QRandomGenerator::system()->generate64() >> 2) + 1;
    // Shifting the 64 random bits right by 2 and adding 1 gives a value from 1 to 2^62, which fits
    // the engine's signed 64-bit sequence. Restarting the sequence sets the tag without touching
    // any table.
    return QStringLiteral("alter sequence MV_DATABASE_TAG restart with %1").arg(tag);
}

std::vector<SchemaObject> logObjects()
{
    // Each object is made in a transaction of its own and in this order, so the sequences and
    // MV_CHANGE_LOG exist before the three triggers that ownTrigger supplies by name.
    return {
        {'G', "MV_CHANGE_SEQ", QStringLiteral("create sequence MV_CHANGE_SEQ")},
        {'G', "MV_DATABASE_TAG", QStringLiteral("create sequence MV_DATABASE_TAG")},
        {'R', "MV_CHANGE_LOG",
         QStringLiteral("create table MV_CHANGE_LOG ("
                        " SEQ bigint not null,"
                        " DOC_ID integer not null,"
                        " constraint PK_MV_CHANGE_LOG primary key (SEQ))")},
        {'T', "MV_CHANGE_LOG_AI", ownTrigger("MV_CHANGE_LOG_AI").createStatement()},
        {'T', "MV_CHANGE_LOG_AU", ownTrigger("MV_CHANGE_LOG_AU").createStatement()},
        {'T', "MV_CHANGE_LOG_AD", ownTrigger("MV_CHANGE_LOG_AD").createStatement()},
    };
}

} // namespace

namespace {
// The triggers that post DocumentsEvent and TypesEvent.
constexpr const char *EventTriggers[] = {"MV_DOCUMENTS_CHANGED", "MV_TYPE_CHANGED"};
} // namespace

QStringList changeEventStatements()
{
    QStringList out;
    for (const char *name : EventTriggers)
        out.append(ownTrigger(name).createStatement());
    return out;
}

void ensureChangeEvents(const QString &path)
{
    TmvlabDm dm(path);
    QStringList have;
    {
        db::Query q(dm.IBDatabaseMV);
        // rdb$trigger_name is a fixed-width column padded with blanks, hence the trimmed names
        // compared below.
        q.setSql(
            QStringLiteral("select rdb$trigger_name from rdb$triggers where rdb$trigger_name starting with 'MV_'"));
        for (q.open(); !q.eof(); q.next())
            have.append(q.field(0).trimmed());
    }
    const QStringList statements = changeEventStatements();
    // All the missing triggers go in one unit. statements and EventTriggers are built in the same
    // order, so index i picks the statement for the name just checked.
    dm.runUnit([&] {
        db::Query q(dm.IBDatabaseMV);
        for (size_t i = 0; i < std::size(EventTriggers); ++i) {
            if (have.contains(QLatin1String(EventTriggers[i])))
                continue;
            q.setSql(statements[int(i)]);
            q.execute();
        }
    });
}

QStringList changeLogStatements()
{
    QStringList out;
    for (const SchemaObject &o : logObjects())
        out.append(o.statement);
    // The restart follows the sequence's create statement in the list, so a new file gets its
    // random tag when it is created.
    out.append(tagStatement());
    return out;
}

void ensureChangeLog(db::Connection &c)
{
    addMissingSchemaObjects(c, logObjects());
    // A sequence just made by addMissingSchemaObjects reads 0, so a file whose log was added here
    // gets its tag now. A file that already has a tag keeps it.
    if (databaseTag(c) == 0) {
        c.runUnit([&] {
            db::Query q(c);
            q.setSql(tagStatement());
            q.execute();
        });
    }
}

quint64 databaseTag(db::Connection &c)
{
    db::Query q(c);
    q.setSql(QStringLiteral("select gen_id(MV_DATABASE_TAG, 0) from rdb$database"));
    q.open();
    // gen_id with a step of 0 reads the sequence without moving it. No row answers 0, the untagged
    // value.
    return q.eof() ? 0 : q.field(0).toULongLong();
}

void createSchemaDatabase(const QString &path)
{
    db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password, schemaStatements());
}

} // namespace mv

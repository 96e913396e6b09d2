/*
 * Lists the version store's objects once, in creation order: the version sequence, MV_VERSIONS
 * with an index on DOC_ID, MV_TRASH_TYPES for deleted category rows, and last the two triggers.
 * versionStatements returns that list's statements for a new file, ensureVersions makes whichever
 * of them an existing file lacks, and hasVersions tells whether both triggers are present.
 */
#include "store/versionschema.h"

#include "db/fbsql.h"
#include "db/owncode.h"
#include "store/schemaobjects.h"
#include "store/columnwidths.h"

#include <vector>

namespace mv {

namespace {

std::vector<SchemaObject> versionObjects()
{
    // The triggers come last because each object is made in a transaction of its own, and a
    // trigger can only be created once its table exists. TITLE and TYPENAME take the same widths
    // as the DOCUMENTS and TYPE columns.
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

} // namespace

// For a new file these go into schemaStatements after the main tables.
QStringList versionStatements()
{
    QStringList out;
    for (const SchemaObject &o : versionObjects())
        out.append(o.statement);
    return out;
}

void ensureVersions(db::Connection &c) { addMissingSchemaObjects(c, versionObjects()); }

bool hasVersions(db::Connection &c)
{
    // schemaObjectExists reads only the kind and the name, so the statement is left empty. The
    // triggers are what the versions and the trash are kept by, so both must be there.
    return schemaObjectExists(c, SchemaObject{'T', "MV_VERSIONS_BUD", {}})
        && schemaObjectExists(c, SchemaObject{'T', "MV_TRASH_TYPES_BD", {}});
}

} // namespace mv

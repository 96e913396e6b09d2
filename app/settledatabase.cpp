#include "settledatabase.h"

#include "store/databaselocation.h"
#include "dialogs.h"
#include "db/fbsql.h"
#include "store/schema.h"
#include "store/UnitDM.h"
#include "store/versionschema.h"

#include <QDebug>

namespace mv {

DatabaseChoiceResult settleDatabase(const QString &programDir, const QString &userDataDir, const QString &requested)
{
    const DatabaseChoiceResult chosen = chooseDatabase(programDir, userDataDir, requested);
    if (chosen.path.isEmpty())
        return chosen;
    try {
        // A database made before the change events gets them now; without
        // them the program still works, but sees others' changes only when
        // it reads again.
        ensureChangeEvents(chosen.path);
    } catch (const db::ForeignCodeError &e) {
        const DatabaseLocation::Check check{DatabaseLocation::State::ForeignCode, e.found().join(QLatin1Char('\n'))};
        Dialogs::error(DatabaseLocation::refusal(chosen.path, check));
        return {{}, 1};
    } catch (const db::DbError &e) {
        qWarning().noquote() << "change events not added:" << e.message();
    }
    try {
        // A database made before the versions and the trash gets them now;
        // one that cannot take them (read-only) is used without.
        TmvlabDm dm(chosen.path);
        ensureVersions(dm.IBDatabaseMV);
    } catch (const db::DbError &e) {
        qWarning().noquote() << "versions not added:" << e.message();
    }
    return chosen;
}

} // namespace mv

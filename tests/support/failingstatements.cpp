/*
 * Each hook counts down its own countdown and throws a DbError when it reaches zero. The
 * constructor installs this object as the connection's fault point, and the destructor puts back
 * whatever was installed before.
 */
#include "failingstatements.h"

#include "db/error.h"
#include "db/fbsql.h"

#include <QList>
#include <QString>

namespace mvtest {

FailingStatements::FailingStatements(mv::db::Connection &connection)
    : connection_(connection),
      before_(connection.faultPoint())
{
    connection_.setFaultPoint(this);
}

FailingStatements::~FailingStatements() { connection_.setFaultPoint(before_); }

void FailingStatements::countDown(Countdown &c, const char *what)
{
    // A countdown at 0 never fires, and after firing it stays at 0, so it fails only once.
    if (c.left > 0 && --c.left == 0) {
        QList<qint64> codes;
        if (c.code)
            codes.append(c.code);
        throw mv::db::DbError(QStringLiteral("Injected failure of a %1").arg(QLatin1String(what)), codes, c.osError);
    }
}

void FailingStatements::beforeStatement() { countDown(statement_, "statement"); }

void FailingStatements::beforeCommit() { countDown(commit_, "commit"); }

} // namespace mvtest

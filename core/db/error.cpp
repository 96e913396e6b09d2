/*
 * Builds DbError and ConnectionBusy, and tells server names from local paths by their form alone.
 */
#include "db/error.h"

#include <QRegularExpression>

namespace mv::db {

ConnectionBusy::ConnectionBusy() : DbError(QStringLiteral("数据库连接正在等待服务器回答上一个操作，请稍后再试。")) {}

DbError::DbError(const QString &message, const QList<qint64> &codes, int osError)
    : std::runtime_error(message.toStdString()),
      message_(message),
      codes_(codes),
      osError_(osError)
{}

bool isServerName(const QString &name)
{
    // Matches "host:path" such as "db1:/data/x.fdb", but not "/a:b/c.fdb", because a host cannot
    // start with a slash.
    static const QRegularExpression form(
        QStringLiteral("^(?:inet[46]?://.+|(?:\\[[^\\]/]+\\]|[a-z0-9_-][a-z0-9._-]*)(?:/[a-z0-9_-]+)?:.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    return form.match(name).hasMatch();
}

} // namespace mv::db

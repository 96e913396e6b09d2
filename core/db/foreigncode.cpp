/*
 * Scans an attached database's metadata for code that would run when the program reads or writes
 * it, and names each find for the user. foreignCode starts one transaction, then triggers,
 * otherCode and defaults each run a fixed catalog query through rowsOf, which decodes every row
 * into Cells and reads BLOB columns through readBlob. Trigger and default rows that match an entry
 * of ownTriggers or ownDefaults in every compared field are skipped; every other row becomes a
 * line in found, and ForeignCodeError turns that list into one message.
 */
#include "db/foreigncode.h"

#include "db/owncode.h"

#include <QDir>

#include <QHash>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>
#include <vector>

using namespace Firebird;

namespace mv::db {

namespace {

// The tables the program reads and writes.
constexpr const char *OurTables = "('DOCUMENTS', 'TYPE', 'MV_CHANGE_LOG')";

// A stored text or compiled body longer than this is nobody's we know.
constexpr unsigned MaxBlobBytes = 1 << 20;

// One column of a row: null when the engine's null indicator is set; text, VARCHAR and BLOB values
// fill bytes, integer types fill number, and other types leave both at their defaults.
struct Cell {
    bool null = true;
    QByteArray bytes;
    qint64 number = 0;
};
using Row = std::vector<Cell>;

// Reads a BLOB segment by segment into one array. Reading stops at the first result other than OK
// or SEGMENT, or once more than MaxBlobBytes are held; the blob is closed either way. On a throw
// the handle is released instead of closed.
QByteArray readBlob(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, ISC_QUAD id)
{
    IBlob *blob = att->openBlob(st, tra, &id, 0, nullptr);
    QByteArray out;
    try {
        char buf[8192];
        for (;;) {
            unsigned got = 0;
            const int r = blob->getSegment(st, sizeof buf, buf, &got);
            if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT)
                break;
            out.append(buf, int(got));
            // Checked after each append, so the result can hold up to one buffer (8192 bytes) more
            // than MaxBlobBytes before the loop stops.
            if (unsigned(out.size()) > MaxBlobBytes)
                break;
        }
        blob->close(st);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}

// Every row of a statement without parameters, each column as bytes (text
// as stored, trailing blanks of fixed-width text removed) or a number.
std::vector<Row> rowsOf(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, const QByteArray &sql)
{
    // Prepared in SQL dialect 3, with the output metadata fetched along with the prepare.
    IStatement *stmt = att->prepare(st, tra, 0, sql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *meta = nullptr;
    IResultSet *rs = nullptr;
    std::vector<Row> rows;
    try {
        meta = stmt->getOutputMetadata(st);
        const unsigned columns = meta->getCount(st);
        // One buffer receives each fetched row; the metadata's offsets locate every column's value
        // and its null indicator inside it.
        std::vector<unsigned char> buf(meta->getMessageLength(st));
        rs = stmt->openCursor(st, tra, nullptr, nullptr, meta, 0);
        while (rs->fetchNext(st, buf.data()) == IStatus::RESULT_OK) {
            Row row(columns);
            for (unsigned i = 0; i < columns; ++i) {
                const unsigned char *p = buf.data() + meta->getOffset(st, i);
                Cell &c = row[i];
                c.null = *reinterpret_cast<const short *>(buf.data() + meta->getNullOffset(st, i)) != 0;
                if (c.null)
                    continue;
                // Masking bit 0 drops the nullable flag, so nullable and non-null columns of one
                // type share a case.
                switch (meta->getType(st, i) & ~1u) {
                case SQL_VARYING: {
                    quint16 n;
                    std::memcpy(&n, p, sizeof n);
                    // A VARCHAR value is a two-byte length followed by that many bytes.
                    c.bytes = QByteArray(reinterpret_cast<const char *>(p) + 2, n);
                    break;
                }
                case SQL_TEXT:
                    // Fixed-width text comes padded with blanks to its declared length; chopping
                    // them makes, for example, the name DOCUMENTS in a CHAR(63) column nine bytes
                    // long, comparable with the program's own names.
                    c.bytes = QByteArray(reinterpret_cast<const char *>(p), int(meta->getLength(st, i)));
                    while (c.bytes.endsWith(' '))
                        c.bytes.chop(1);
                    break;
                case SQL_SHORT: {
                    qint16 n;
                    std::memcpy(&n, p, sizeof n);
                    c.number = n;
                    break;
                }
                case SQL_LONG: {
                    qint32 n;
                    std::memcpy(&n, p, sizeof n);
                    c.number = n;
                    break;
                }
                case SQL_INT64:
                    std::memcpy(&c.number, p, sizeof c.number);
                    break;
                case SQL_BLOB: {
                    ISC_QUAD id;
                    std::memcpy(&id, p, sizeof id);
                    // The BLOB is read in the same transaction while the cursor is still open.
                    c.bytes = readBlob(st, att, tra, id);
                    break;
                }
                // Any other type leaves the cell non-null with empty bytes and number 0.
                default:
                    break;
                }
            }
            rows.push_back(std::move(row));
        }
        // Only the normal path closes the cursor and frees the statement; the catch releases
        // whichever handles are held without closing them.
        rs->close(st);
        rs = nullptr;
        meta->release();
        stmt->free(st);
    } catch (...) {
        if (rs)
            rs->release();
        if (meta)
            meta->release();
        stmt->release();
        throw;
    }
    return rows;
}

// Shows at most the first 252 bytes of a name, decoded and trimmed of surrounding blanks.
QString name(const Cell &c)
{
    // Names are kept in UTF-8; one of a crafted file may be anything.
    return QString::fromUtf8(c.bytes.left(252)).trimmed();
}

// A trigger counts as the program's own only when one entry of ownTriggers matches it in every
// field: name, table (so never a database-level trigger), type, position, system flag 0, an empty
// engine name, source text and compiled body. A difference in any one field, even the body alone,
// makes it foreign.
bool ours(const Row &t)
{
    // name, table, type, position, system flag, engine, source, body
    for (const OwnTrigger &own : ownTriggers()) {
        if (t[0].bytes != own.name || t[1].null || t[1].bytes != own.table || t[2].number != own.type
            || t[3].number != own.position || t[4].number != 0 || !t[5].null || t[6].bytes != own.body
            || t[7].bytes != own.blr())
            continue;
        return true;
    }
    return false;
}

// Labels a database-level trigger by its type code: each of the five listed codes has a label of
// its own, and every other code gets the last one.
QString databaseTriggerKind(qint64 type)
{
    switch (type) {
    case 8192:
        return QStringLiteral("连接时运行");
    case 8193:
        return QStringLiteral("断开时运行");
    case 8194:
        return QStringLiteral("事务开始时运行");
    case 8195:
        return QStringLiteral("事务提交时运行");
    case 8196:
        return QStringLiteral("事务回滚时运行");
    default:
        return QStringLiteral("修改数据库结构时运行");
    }
}

bool namedLikeOurs(const QByteArray &name)
{
    for (const OwnTrigger &own : ownTriggers())
        if (name == own.name)
            return true;
    return false;
}

// Lists every trigger except the engine's system-table guards, which need system flag 1 and both
// names starting with RDB$, and the triggers behind CHECK constraints, which otherCode reports by
// constraint name. Ordering by name keeps the list the same from one run to the next.
void triggers(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, QStringList &found)
{
    // The engine's own triggers guard its system tables; a check
    // constraint's triggers are named as the constraint below.
    const QByteArray sql = "select t.rdb$trigger_name, t.rdb$relation_name, t.rdb$trigger_type,"
                           " t.rdb$trigger_sequence, coalesce(t.rdb$system_flag, 0), t.rdb$engine_name,"
                           " t.rdb$trigger_source, t.rdb$trigger_blr"
                           " from rdb$triggers t"
                           " where not (t.rdb$system_flag = 1 and t.rdb$relation_name starting with 'RDB$'"
                           "            and t.rdb$trigger_name starting with 'RDB$')"
                           " and not exists (select 1 from rdb$check_constraints cc"
                           "   join rdb$relation_constraints rc on rc.rdb$constraint_name = cc.rdb$constraint_name"
                           "   where cc.rdb$trigger_name = t.rdb$trigger_name and rc.rdb$constraint_type = 'CHECK')"
                           " order by t.rdb$trigger_name";
    for (const Row &t : rowsOf(st, att, tra, sql)) {
        if (ours(t))
            continue;
        // A null table marks a database-level trigger, named with its kind; a table trigger is
        // named by table and trigger.
        QString what = t[1].null
            ? QStringLiteral("数据库触发器 %1（%2）").arg(name(t[0]), databaseTriggerKind(t[2].number))
            : QStringLiteral("表 %1 上的触发器 %2").arg(name(t[1]), name(t[0]));
        // A trigger that carries one of the program's trigger names yet failed ours differs from
        // it in some field, and the message says so.
        if (namedLikeOurs(t[0].bytes))
            what += QStringLiteral("（与本程序的同名触发器内容不同）");
        found.append(what);
    }
}

// One union query gives a kind letter and one or two names per object: non-system procedures,
// functions outside packages, packages and views; every external-file table; computed columns,
// domain checks and domain defaults on the program's tables; every expression index, every CHECK
// constraint and every entry of rdb$files. Nothing here is matched against the program's own code,
// so each row found is reported.
void otherCode(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, QStringList &found)
{
    const QByteArray ourTables(OurTables);
    const QByteArray sql =
        "select cast('P' as varchar(1)), cast(rdb$procedure_name as varchar(255)), cast(null as varchar(63))"
        "  from rdb$procedures where coalesce(rdb$system_flag, 0) <> 1"
        " union all select 'F', rdb$function_name, null from rdb$functions"
        "  where coalesce(rdb$system_flag, 0) <> 1 and rdb$package_name is null"
        " union all select 'K', rdb$package_name, null from rdb$packages where coalesce(rdb$system_flag, 0) <> 1"
        " union all select 'V', rdb$relation_name, null from rdb$relations"
        "  where rdb$view_blr is not null and coalesce(rdb$system_flag, 0) <> 1"
        " union all select 'E', rdb$relation_name, null from rdb$relations where rdb$external_file is not null"
        " union all select 'C', rf.rdb$relation_name, rf.rdb$field_name from rdb$relation_fields rf"
        "  join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
        "  where rf.rdb$relation_name in "
        + ourTables
        + " and f.rdb$computed_blr is not null"
          " union all select 'H', rf.rdb$relation_name, rf.rdb$field_name from rdb$relation_fields rf"
          "  join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
          "  where rf.rdb$relation_name in "
        + ourTables
        + " and f.rdb$validation_blr is not null"
          " union all select 'G', rf.rdb$relation_name, rf.rdb$field_name from rdb$relation_fields rf"
          "  join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
          "  where rf.rdb$relation_name in "
        + ourTables
        + " and f.rdb$default_value is not null"
          " union all select 'I', rdb$index_name, rdb$relation_name from rdb$indices"
          "  where rdb$expression_blr is not null or rdb$expression_source is not null"
          " union all select 'X', rdb$constraint_name, rdb$relation_name from rdb$relation_constraints"
          "  where rdb$constraint_type = 'CHECK'"
          " union all select 'S', rdb$file_name, null from rdb$files";
    // What each kind of row is called; %1 and %2 are its two names.
    static const QHash<char, QString> called{
        {'P', QStringLiteral("存储过程 %1")},
        {'F', QStringLiteral("函数 %1")},
        {'K', QStringLiteral("包 %1")},
        {'V', QStringLiteral("视图 %1")},
        {'E', QStringLiteral("外部文件表 %1")},
        {'C', QStringLiteral("计算列 %1.%2")},
        {'H', QStringLiteral("列 %1.%2 的域检查")},
        {'G', QStringLiteral("列 %1.%2 的域默认值")},
        {'I', QStringLiteral("表 %2 上的表达式索引 %1")},
        {'X', QStringLiteral("表 %2 上的检查约束 %1")},
        {'S', QStringLiteral("附加文件或影子文件 %1")},
    };
    for (const Row &r : rowsOf(st, att, tra, sql)) {
        // The letter is the first byte of the first column; an empty one becomes '\0', which like
        // any letter missing from called gives an empty text, and the row is skipped.
        const QString text = called.value(r[0].bytes.isEmpty() ? '\0' : r[0].bytes.at(0));
        if (text.isEmpty())
            continue;
        // Kinds that name two things take both names, for example 'I' puts the index in %1 and its
        // table in %2; one-name kinds ignore the third column.
        if (text.contains(QLatin1String("%2")))
            found.append(text.arg(name(r[1]), name(r[2])));
        else
            found.append(text.arg(name(r[1])));
    }
}

// Lists column defaults on the program's tables, given as source text or compiled value, and skips
// a column only when table, column, default source and compiled default all equal one entry of
// ownDefaults.
void defaults(ThrowStatusWrapper *st, IAttachment *att, ITransaction *tra, QStringList &found)
{
    const QByteArray sql = "select rdb$relation_name, rdb$field_name, rdb$default_source, rdb$default_value"
                           " from rdb$relation_fields where rdb$relation_name in "
        + QByteArray(OurTables) + " and (rdb$default_value is not null or rdb$default_source is not null)";
    for (const Row &r : rowsOf(st, att, tra, sql)) {
        bool own = false;
        // Once own is true, || skips the comparisons with the remaining entries.
        for (const OwnDefault &d : ownDefaults())
            own = own
                || (r[0].bytes == d.table && r[1].bytes == d.column && r[2].bytes == d.source && r[3].bytes == d.blr());
        if (!own)
            found.append(QStringLiteral("列 %1.%2 的默认值").arg(name(r[0]), name(r[1])));
    }
}

// Joins at most the first eight finds and, when there are more, adds the total; with eleven finds,
// eight names are shown followed by the count 11. The path is shown with the platform's
// separators.
QString foreignCodeMessage(const QString &database, const QStringList &found)
{
    constexpr qsizetype Shown = 8;
    QString list = found.mid(0, Shown).join(QStringLiteral("、"));
    if (found.size() > Shown)
        list += QStringLiteral(" 等 %1 项").arg(found.size());
    return QStringLiteral("数据库文件 %1 里有不是本程序写的代码：%2。为了安全，程序不打开它，也不改动它。")
        .arg(QDir::toNativeSeparators(database), list);
}

} // namespace

// The message shows at most eight finds, while found keeps them all for the caller.
ForeignCodeError::ForeignCodeError(const QString &database, const QStringList &found)
    : DbError(foreignCodeMessage(database, found)),
      found_(found)
{}

// Wraps a status from the master interface so every engine failure throws FbException. The three
// scans run in order, all in one transaction, and append to found; the transaction is committed
// after the last, and the raw status is disposed on both paths.
QStringList foreignCode(IAttachment *attachment)
{
    IMaster *master = fb_get_master_interface();
    IStatus *raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    ITransaction *tra = nullptr;
    QStringList found;
    try {
        // One fixed view of the metadata, and nothing written.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
        // nowait makes a lock conflict fail at once instead of waiting.
        tra = attachment->startTransaction(&st, sizeof tpb, tpb);
        triggers(&st, attachment, tra, found);
        otherCode(&st, attachment, tra, found);
        defaults(&st, attachment, tra, found);
        tra->commit(&st);
        tra = nullptr;
    } catch (...) {
        // The rollback reports into a non-throwing wrapper, so the exception passed on is the one
        // that ended the scan; the handle is released by hand only when the rollback itself
        // failed, since a successful rollback already ends the transaction's interface.
        if (tra) {
            CheckStatusWrapper quiet(raw);
            tra->rollback(&quiet);
            if (quiet.getState() & IStatus::STATE_ERRORS)
                tra->release();
        }
        raw->dispose();
        throw;
    }
    raw->dispose();
    return found;
}

} // namespace mv::db

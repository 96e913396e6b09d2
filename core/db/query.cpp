/*
 * Query runs one statement on a Connection. setSql turns named parameters into '?' marks. run
 * prepares the statement once, binds every value as bytes, and then either opens a cursor or
 * executes. open and next fetch rows into outBuf_, and the field readers read from it. Non-blob
 * values go both ways as nullable character-set-NONE VARCHARs, with text encoded through GbkCodec,
 * so the engine converts to and from each column's own type. The transaction comes from the
 * connection; when ownTra_ says it is this query's own, close ends it.
 */
#include "db/fbsql.h"

#include "db/faultpoint.h"
#include "db/guard.h"
#include "db/namedparams.h"
#include "text/gbkcodec.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>

using namespace Firebird;
using namespace mv::db::engine;

namespace mv::db {

namespace {
// The longest text a VARCHAR holds.
constexpr qsizetype MaxTextParamBytes = 32765;
} // namespace

Query::Query(Connection &connection) : conn_(&connection) { conn_->registerStatement(this); }

Query::~Query()
{
    // Handles are released while the query is still registered, and only then is it taken off the
    // connection.
    release();
    conn_->unregisterStatement(this);
}

void Query::endTransaction()
{
    // Only a transaction this query took for itself is ended; one lent by the connection is only
    // forgotten.
    if (ownTra_)
        conn_->endRead(tra_);
    tra_ = nullptr;
    ownTra_ = false;
}

void Query::close()
{
    rowValid_ = false;
    if (rs_) {
        const CallBound bound(conn_->boundedAttachment());
        // If closing the cursor throws, the handle is released instead and the error goes no
        // further, so rs_ can be dropped either way.
        Guard::call(conn_, [&] {
            try {
                Status st;
                rs_->close(&st);
            } catch (...) {
                rs_->release();
            }
        });
        rs_ = nullptr;
    }
    endTransaction();
}

void Query::letGo()
{
    close();
    // Set after close so that next() throws instead of quietly reporting that no rows are left.
    letGo_ = true;
}

void Query::letGoOwnRead()
{
    // Only a query reading in a transaction of its own is let go.
    if (ownTra_)
        letGo();
}

void Query::closeIn(ITransaction *t)
{
    // Closes only when this query reads in transaction t.
    if (tra_ == t)
        close();
}

void Query::release()
{
    close();
    // Output metadata and column offsets belong to the prepared statement, so they go with it and
    // setupOutput builds them again.
    if (outMeta_) {
        outMeta_->release();
        outMeta_ = nullptr;
    }
    if (stmt_) {
        const CallBound bound(conn_->boundedAttachment());
        Guard::call(conn_, [&] { stmt_->release(); });
        stmt_ = nullptr;
    }
    columns_.clear();
}

void Query::setSql(const QString &sql)
{
    release();
    letGo_ = false;
    sql_ = sql;
    // The text is encoded before it is parsed, so the parse and the engine both see the same GBK
    // bytes. Setting new text drops the prepared statement and every parameter value.
    ParsedSql p = parseNamedParams(GbkCodec::encode(sql));
    fbSql_ = p.text;
    paramOrder_ = p.names;
    paramValues_.clear();
    paramNull_.clear();
}

QStringList Query::paramNames() const
{
    // paramOrder_ repeats a name each time it occurs; here each name appears once, in order of
    // first appearance.
    QStringList r;
    for (const QString &n : paramOrder_)
        if (!r.contains(n))
            r.append(n);
    return r;
}

void Query::setParam(const QString &name, const QString &value)
{
    // Names are matched in upper case, as parseNamedParams stores them, so "id" sets :ID. Giving a
    // value removes a null mark.
    const QString key = name.toUpper();
    if (!paramOrder_.contains(key))
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    paramValues_.insert(key, GbkCodec::encode(value));
    paramNull_.remove(key);
}

void Query::setParamBytes(const QString &name, const QByteArray &value)
{
    const QString key = name.toUpper();
    if (!paramOrder_.contains(key))
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    paramValues_.insert(key, value);
    paramNull_.remove(key);
}

void Query::setParamNull(const QString &name)
{
    const QString key = name.toUpper();
    if (!paramOrder_.contains(key))
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    // bindInput sends null for any name without a value, so removing the value is what makes the
    // parameter null.
    paramValues_.remove(key);
    paramNull_.insert(key, true);
}

void Query::clearParams()
{
    paramValues_.clear();
    paramNull_.clear();
}

void Query::prepare(ITransaction *t)
{
    // Prepared once per setSql; later runs reuse it.
    if (stmt_)
        return;
    Guard::run(conn_, [&] {
        Status st;
        stmt_ = conn_->attachment()->prepare(&st, t, unsigned(fbSql_.size()), fbSql_.constData(), SQL_DIALECT_V6,
                                             IStatement::PREPARE_PREFETCH_METADATA);
    });
    // The engine counts one input per '?'. Its count must equal the parsed occurrences, so a '?'
    // written by hand breaks the match: 'a = :x and b = ?' gives one name but two inputs.
    if (unsigned(paramOrder_.size()) != Guard::run(conn_, [&] {
            Status st;
            IMessageMetadata *m = stmt_->getInputMetadata(&st);
            unsigned c = m->getCount(&st);
            m->release();
            return c;
        })) {
        release();
        throw DbError(QStringLiteral("Parameter list does not match the statement"));
    }
}

// Builds new input metadata in which each non-blob parameter is a VARCHAR exactly as long as its
// value, then fills a buffer. Blob parameters are written as new blobs in tra_ and passed by id.
void Query::bindInput(std::vector<unsigned char> &buf, IMessageMetadata *&meta)
{
    meta = nullptr;
    if (paramOrder_.isEmpty())
        return;
    Status st;
    IMessageMetadata *orig = stmt_->getInputMetadata(&st);
    IMetadataBuilder *b = orig->getBuilder(&st);
    const unsigned n = orig->getCount(&st);
    std::vector<bool> isBlob(n);
    for (unsigned i = 0; i < n; ++i) {
        // The type's low bit is the nullable flag, so it is masked off before the comparison.
        isBlob[i] = (orig->getType(&st, i) & ~1u) == SQL_BLOB;
        if (isBlob[i])
            continue;
        // value() gives an empty array for a name without a value; that parameter is still given a
        // one-byte field and is sent as null below.
        const QByteArray &v = paramValues_.value(paramOrder_[int(i)]);
        // The value's length travels in two bytes: a longer one would be cut
        // short without an error. No text column holds more than this anyway.
        if (v.size() > MaxTextParamBytes) {
            b->release();
            orig->release();
            throw DbError(QStringLiteral("参数 %1 的文本太长（%2 字节，最多 %3 字节）")
                              .arg(paramOrder_[int(i)])
                              .arg(v.size())
                              .arg(MaxTextParamBytes));
        }
        // The type plus one is the nullable form, so every parameter has a null indicator.
        b->setType(&st, i, SQL_VARYING + 1);
        b->setSubType(&st, i, 0);
        b->setScale(&st, i, 0);
        b->setCharSet(&st, i, 0 /* NONE */);
        b->setLength(&st, i, unsigned(qMax<qsizetype>(v.size(), 1)));
    }
    orig->release();
    meta = b->getMetadata(&st);
    b->release();
    buf.assign(meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < n; ++i) {
        const QString &name = paramOrder_[int(i)];
        // Offsets come from the rebuilt metadata, whose layout differs from the statement's own.
        short *nullInd = reinterpret_cast<short *>(&buf[meta->getNullOffset(&st, i)]);
        unsigned char *data = &buf[meta->getOffset(&st, i)];
        // Every occurrence of a repeated name gets the same value or the same null.
        if (!paramValues_.contains(name)) {
            *nullInd = -1;
            continue;
        }
        *nullInd = 0;
        const QByteArray &v = paramValues_[name];
        if (isBlob[i]) {
            ISC_QUAD id;
            IBlob *blob = conn_->attachment()->createBlob(&st, tra_, &id, 0, nullptr);
            try {
                // Written in 32768-byte segments, so 70000 bytes go as 32768, 32768 and 4464; an
                // empty value gives an empty blob.
                for (qsizetype off = 0; off < v.size(); off += 32768) {
                    const qsizetype len = qMin<qsizetype>(32768, v.size() - off);
                    blob->putSegment(&st, unsigned(len), v.constData() + off);
                }
                blob->close(&st);
            } catch (...) {
                blob->release();
                throw;
            }
            std::memcpy(data, &id, sizeof id);
        } else {
            // Two length bytes and then the bytes themselves; the check above keeps the size
            // within a quint16.
            const auto len = quint16(v.size());
            std::memcpy(data, &len, sizeof len);
            std::memcpy(data + 2, v.constData(), size_t(v.size()));
        }
    }
}

// Non-blob columns are read as nullable VARCHARs. Text columns keep their declared length, and any
// other type gets 64 bytes for the engine's text form. Blob columns stay blob ids. Offsets are
// recorded only after the final metadata exists.
void Query::setupOutput()
{
    columns_.clear();
    Status st;
    IMessageMetadata *orig = stmt_->getOutputMetadata(&st);
    const unsigned n = orig->getCount(&st);
    IMetadataBuilder *b = orig->getBuilder(&st);
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = GbkCodec::decode(QByteArray(orig->getAlias(&st, i)));
        const unsigned type = orig->getType(&st, i) & ~1u;
        c.blob = type == SQL_BLOB;
        if (!c.blob) {
            unsigned len = 64;
            // A declared length of zero still gets one byte.
            if (type == SQL_TEXT || type == SQL_VARYING)
                len = qMax(orig->getLength(&st, i), 1u);
            b->setType(&st, i, SQL_VARYING + 1);
            b->setSubType(&st, i, 0);
            b->setScale(&st, i, 0);
            b->setCharSet(&st, i, 0 /* NONE */);
            b->setLength(&st, i, len);
        }
        columns_.push_back(c);
    }
    orig->release();
    outMeta_ = b->getMetadata(&st);
    b->release();
    for (unsigned i = 0; i < n; ++i) {
        columns_[i].offset = outMeta_->getOffset(&st, i);
        columns_[i].nullOffset = outMeta_->getNullOffset(&st, i);
    }
    outBuf_.assign(outMeta_->getMessageLength(&st), 0);
}

void Query::run(bool rows)
{
    close();
    letGo_ = false;
    // The connection chooses the transaction; ownTra_ says whether this query must end it.
    tra_ = conn_->statementTransaction(ownTra_);
    try {
        prepare(tra_);
        if (FaultPoint *faults = conn_->faultPoint())
            faults->beforeStatement();
        Guard::run(conn_, [&] {
            Status st;
            std::vector<unsigned char> inBuf;
            IMessageMetadata *inMeta = nullptr;
            try {
                bindInput(inBuf, inMeta);
                unsigned char *in = inBuf.empty() ? nullptr : inBuf.data();
                if (rows) {
                    // Built once per prepared statement and kept until release().
                    if (!outMeta_)
                        setupOutput();
                    rs_ = stmt_->openCursor(&st, tra_, inMeta, in, outMeta_, 0);
                } else {
                    stmt_->execute(&st, tra_, inMeta, in, nullptr, nullptr);
                }
            } catch (...) {
                // The input metadata is made fresh for each run and released on both the failure
                // and the success paths.
                if (inMeta)
                    inMeta->release();
                throw;
            }
            if (inMeta)
                inMeta->release();
        });
    } catch (...) {
        // On any failure the cursor and the query's own transaction are let go, so no half-open
        // state remains.
        close();
        throw;
    }
}

void Query::open()
{
    run(true);
    // Positions the query on the first row; for an empty result rowValid_ is false and the cursor
    // is already closed.
    fetch();
}

void Query::execute()
{
    run(false);
    // Ends right away a transaction that is the query's own.
    close();
}

void Query::fetch()
{
    // With no cursor (never opened, closed, or let go) there is no row.
    if (!rs_) {
        rowValid_ = false;
        return;
    }
    int r;
    try {
        r = Guard::run(conn_, [&] {
            Status st;
            return rs_->fetchNext(&st, outBuf_.data());
        });
    } catch (...) {
        close();
        throw;
    }
    // After the last row the cursor closes, which also ends the query's own transaction.
    rowValid_ = r == IStatus::RESULT_OK;
    if (!rowValid_)
        close();
}

void Query::next()
{
    // Rows that were let go would otherwise look like the end of the result.
    if (letGo_)
        throw DbError(
            QStringLiteral("The rows of \"%1\" were let go while the program waited; run it again").arg(sql_));
    fetch();
}

QString Query::fieldName(int i) const { return column(i).name; }

int Query::fieldIndex(const QString &name) const
{
    // Matches without regard to case; with duplicate aliases the first one wins.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int Query::checkedIndex(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

const Query::Column &Query::column(int i) const
{
    if (i < 0 || size_t(i) >= columns_.size())
        throw DbError(QStringLiteral("Field index %1 out of range").arg(i));
    return columns_[size_t(i)];
}

bool Query::isNull(int i) const
{
    const Column &c = column(i);
    if (!rowValid_)
        throw DbError(QStringLiteral("No current row"));
    return *reinterpret_cast<const short *>(&outBuf_[c.nullOffset]) != 0;
}

bool Query::isNull(const QString &name) const { return isNull(checkedIndex(name)); }

QByteArray Query::fieldBytes(int i) const
{
    // A null field gives an empty QByteArray.
    if (isNull(i))
        return {};
    const Column &c = column(i);
    const unsigned char *data = &outBuf_[c.offset];
    if (!c.blob) {
        quint16 len;
        std::memcpy(&len, data, sizeof len);
        return QByteArray(reinterpret_cast<const char *>(data + 2), len);
    }
    ISC_QUAD id;
    std::memcpy(&id, data, sizeof id);
    return Guard::run(conn_, [&] {
        Status st;
        QByteArray out;
        // The blob is read in the cursor's transaction, segment by segment, until the engine
        // reports no more data.
        IBlob *blob = conn_->attachment()->openBlob(&st, tra_, &id, 0, nullptr);
        try {
            char buf[32768];
            for (;;) {
                unsigned got = 0;
                const int r = blob->getSegment(&st, sizeof buf, buf, &got);
                if (r == IStatus::RESULT_NO_DATA)
                    break;
                out.append(buf, qsizetype(got));
            }
            blob->close(&st);
        } catch (...) {
            blob->release();
            throw;
        }
        return out;
    });
}

// The field's bytes are decoded from GBK; a null gives an empty string.
QString Query::field(int i) const { return GbkCodec::decode(fieldBytes(i)); }

QString Query::field(const QString &name) const { return field(checkedIndex(name)); }

} // namespace mv::db

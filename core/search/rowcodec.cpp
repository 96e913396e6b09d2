/*
 * Turns a DocumentRow into bytes and back: id, title, date and type id in order, each as a
 * little-endian two-byte length and that many UTF-8 bytes.
 */
#include "search/rowcodec.h"

#include <algorithm>

namespace mv::rowcodec {

namespace {

void appendRowField(QByteArray &out, const QString &v)
{
    const QByteArray u = v.toUtf8();
    // A field over 65535 UTF-8 bytes is cut to that many.
    const auto n = quint16(std::min<qsizetype>(u.size(), 0xFFFF));
    out.append(char(n & 0xFF)).append(char(n >> 8)).append(u.constData(), n);
}

bool readRowField(const char *&p, const char *end, QString &v)
{
    if (end - p < 2)
        return false;
    const quint16 n = quint16(uchar(p[0]) | (uchar(p[1]) << 8));
    p += 2;
    // A length past the end gives false, not a read beyond it.
    if (end - p < n)
        return false;
    v = QString::fromUtf8(p, n);
    p += n;
    return true;
}

} // namespace

QByteArray encodeRow(const DocumentRow &row)
{
    QByteArray out;
    appendRowField(out, row.id);
    appendRowField(out, row.title);
    appendRowField(out, row.date);
    appendRowField(out, row.typeId);
    return out;
}

bool decodeRow(const char *p, qsizetype size, DocumentRow &row)
{
    const char *end = p + size;
    // Stops at the first short field; fields already read stay set in row.
    return readRowField(p, end, row.id) && readRowField(p, end, row.title) && readRowField(p, end, row.date)
        && readRowField(p, end, row.typeId);
}

} // namespace mv::rowcodec

/*
 * Builds a LIKE pattern for a byte needle and tells whether a byte match starts on a character
 * boundary of the codec's multi-byte text; the boundary walk is needed only when the needle's
 * first byte could also be a later byte of a character.
 */
#include "search/textmatch.h"

#include "text/gbkcodec.h"

namespace docsql {

QByteArray likePattern(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() * 2 + 2);
    out.append('%');
    for (const char c : text) {
        // '#' is the escape character the statement must name: "5%" becomes "%5#%%".
        if (c == '%' || c == '_' || c == '#')
            out.append('#');
        out.append(c);
    }
    out.append('%');
    return out;
}

bool matchesOnCharBoundary(const QByteArray &content, const QByteArray &needle)
{
    if (needle.isEmpty())
        return true;
    const char *data = content.constData();
    const qsizetype size = content.size();
    qsizetype boundary = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = content.indexOf(needle, from);
        if (at < 0)
            return false;
        // boundary only moves forward across matches, so the content is walked once; it overshoots
        // a match that falls inside a character.
        while (boundary < at)
            boundary += mv::GbkCodec::charLength(data, size, boundary);
        if (boundary == at)
            return true;
        // Steps one byte on, so overlapping matches are still tried.
        from = at + 1;
    }
}

bool needsBoundaryCheck(const QByteArray &needle)
{
    if (needle.isEmpty())
        return false;
    // Later bytes of a character: 0x30-0x39 (four-byte form) and
    // 0x40-0xFE except 0x7F (two-byte form).
    const auto b = uchar(needle[0]);
    return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0xFE && b != 0x7F);
}

} // namespace docsql

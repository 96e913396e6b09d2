/*
 * Enforces a byte budget on line edits by measuring the text in the stored encoding and trimming
 * whole characters. The validator always reports Acceptable after trimming, so input past the
 * limit is dropped rather than refused.
 */
#include "bytelimit.h"

#include "text/gbkcodec.h"

#include <QLineEdit>

namespace mv {

namespace {

// The character (one code point, both halves of a surrogate pair) that
// ends at end.
qsizetype charStartBefore(const QString &text, qsizetype end)
{
    if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate())
        return end - 2;
    return end - 1;
}

} // namespace

ByteLimitValidator::ByteLimitValidator(int maxBytes, QObject *parent) : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State ByteLimitValidator::validate(QString &input, int &pos) const
{
    cut(input, pos, maxBytes_);
    return Acceptable;
}

bool ByteLimitValidator::cut(QString &text, int &cursor, int maxBytes)
{
    qsizetype bytes = GbkCodec::encode(text).size();
    if (bytes <= maxBytes)
        return false;
    cursor = int(qBound(qsizetype(0), qsizetype(cursor), text.size()));
    while (bytes > maxBytes && !text.isEmpty()) {
        // The character before the cursor goes first, or the last one when the cursor is at 0.
        // Example: limit 4, "ab中文" with the cursor at 4 is 6 bytes; 文 is removed, giving 4 bytes,
        // "ab中" and the cursor at 3.
        const qsizetype end = cursor > 0 ? cursor : text.size();
        const qsizetype start = charStartBefore(text, end);
        bytes -= GbkCodec::encode(text.mid(start, end - start)).size();
        text.remove(start, end - start);
        if (cursor > 0)
            cursor = int(start);
    }
    return true;
}

void limitStoredBytes(QLineEdit *edit, int maxBytes) { edit->setValidator(new ByteLimitValidator(maxBytes, edit)); }

} // namespace mv

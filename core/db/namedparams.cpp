/*
 * Rewrites each :name parameter as a '?' mark and collects the names in upper case, in the order
 * they occur, so a name used twice is listed twice. One scan copies everything else byte for byte.
 * Quoted texts and comments are copied whole, so a colon inside them is never taken for a
 * parameter.
 */
#include "db/namedparams.h"

namespace mv::db {

ParsedSql parseNamedParams(const QByteArray &sql)
{
    ParsedSql r;
    r.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    while (i < n) {
        const char c = sql[i];
        // A doubled quote inside a quoted text stands for the quote itself, so both are skipped
        // and the text goes on; an unclosed quote takes the rest of the statement.
        if (c == '\'' || c == '"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            r.text.append(sql.mid(i, j - i + 1));
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            qsizetype j = sql.indexOf('\n', i);
            if (j < 0)
                j = n;
            r.text.append(sql.mid(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            qsizetype j = sql.indexOf("*/", i + 2);
            j = j < 0 ? n : j + 2;
            r.text.append(sql.mid(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            r.names.append(QString::fromLatin1(sql.mid(i + 1, j - i - 1)).toUpper());
            r.text.append('?');
            i = j;
        } else {
            r.text.append(c);
            ++i;
        }
    }
    return r;
}

} // namespace mv::db

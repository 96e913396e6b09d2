#pragma once

#include <QByteArray>
#include <QStringList>

namespace mv::db {

// Splits a statement text with :name parameters into the text with '?'
// marks and the parameter names in order. Quoted texts, quoted names and
// comments are left alone.
struct ParsedSql {
    QByteArray text;
    QStringList names;
};
ParsedSql parseNamedParams(const QByteArray &sql);

} // namespace mv::db

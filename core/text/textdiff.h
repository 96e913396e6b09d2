#pragma once

#include <QString>

namespace mv {

// What changed from before to after, character by character, as HTML: the
// text in common as it is, what after lost in <del>, what it gained in
// <ins>, every character escaped for HTML, each line break a <br>.
QString markedDifference(const QString &before, const QString &after);

} // namespace mv

#pragma once

// A row of the list as the index file holds it: each field as its length
// (two bytes) and its UTF-8 bytes.

#include "store/documentrow.h"

#include <QByteArray>

namespace mv::rowcodec {

QByteArray encodeRow(const DocumentRow &row);
// False when the bytes end before the row does.
bool decodeRow(const char *p, qsizetype size, DocumentRow &row);

} // namespace mv::rowcodec

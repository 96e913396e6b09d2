#pragma once

// Finding a text in stored content, byte by byte as the database compares
// it: the LIKE pattern the statement search sends, and the check that a
// byte hit starts where a character of the stored text begins. Used by the
// statement search and by the index alike, so that both find the same.

#include <QByteArray>

namespace docsql {

// The LIKE pattern, in stored bytes, that finds text anywhere in a content:
// every "%", "_" and "#" of the text is escaped with "#", byte by byte (a
// two-byte character may end in the byte of "_").
QByteArray likePattern(const QByteArray &text);

// True when needle occurs in content at a position where a character of
// the stored text begins (so the second byte of a Chinese character and the
// first of the next never count as a hit).
bool matchesOnCharBoundary(const QByteArray &content, const QByteArray &needle);
// False when a hit of needle can only start on a character boundary anyway
// (its first byte is never the second or later byte of a character).
bool needsBoundaryCheck(const QByteArray &needle);

} // namespace docsql

#pragma once

// What a reader sees of a document, for the search over the visible text:
// the text an HTML5 parser finds in the page, and the folded form in which
// typed text and documents are compared.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace mv {

// The text a reader sees of an HTML document or fragment: tags dropped,
// character references decoded (&gt; &nbsp; &#26469;), the start and end of
// a block and a line break as a blank, every run of blanks (white space of
// any kind, the no-break space included) as one blank, none at either end.
// Script, style, template and comments are never visible text; neither is
// the head (its title included). A noscript's content is visible: the
// view shows documents without running scripts.
QString visibleText(const QString &html);

// The same for a document already in UTF-8 (the parser's own encoding):
// saves converting to UTF-16 and back.
QString visibleTextOfUtf8(QByteArrayView html);

// The form the search compares: compatibility forms made one (NFKC: Ａ１ is
// A1), case folded, every run of blanks one blank, none at either end. The
// typed text and the documents go through the same folding.
QString foldForSearch(const QString &text);

// The words of a typed search text, folded: split at blanks, each once,
// in the order typed.
QStringList searchWords(const QString &typed);

// Folded text (as foldForSearch makes it) with, for each of its UTF-16
// units, the index in the unfolded text of the unit it came from.
struct FoldedText {
    QString text;
    std::vector<int> origin;
};
FoldedText foldWithOrigins(const QString &text);

// A short piece of visible text around the first place where one of words
// (folded) occurs, as HTML: escaped, the hit in <b>…</b>, "…" where it was
// cut; about radius characters on either side. Empty when no word occurs.
QString snippet(const QString &visible, const QStringList &words, int radius = 30);

} // namespace mv

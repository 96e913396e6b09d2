#include "search/searchindex.h"

#include "text/gbkcodec.h"
#include "text/visibletext.h"

// What an index of the visible text holds of a document: the folded title,
// a line break, the folded visible text of its body. Folded text never
// holds a line break, nor does a searched word, so no hit runs from the
// title into the body, and the break tells where the title ends.
SearchIndex::Document SearchIndex::readingForm(Document doc)
{
    const QString visible = doc.hasContent ? mv::visibleText(mv::GbkCodec::decode(doc.content)) : QString();
    doc.content =
        mv::GbkCodec::encode(mv::foldForSearch(doc.row.title) + QLatin1Char('\n') + mv::foldForSearch(visible));
    // The title is text to find, whether the body is null or not.
    doc.hasContent = true;
    return doc;
}

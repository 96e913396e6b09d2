/*
 * Creates the listing the model reads, makes it this object's child, and passes its search signals
 * on.
 */
#include "listing/documentquery.h"

DocumentQuery::DocumentQuery(QObject *parent) : DocumentRowsModel(new DocumentListing, parent)
{
    listing()->setParent(this);
    connect(listing(), &DocumentListing::searchFailed, this, &DocumentQuery::searchFailed);
    connect(listing(), &DocumentListing::searchFinished, this, &DocumentQuery::searchFinished);
}

#pragma once

#include "listing/documentquery.h"

// The document list as the main window's grid shows it: the rows of the
// query in the list's fonts (the title larger) and its colour.
class DocumentListModel : public DocumentQuery
{
    Q_OBJECT
public:
    using DocumentQuery::DocumentQuery;

    QVariant data(const QModelIndex &index, int role) const override;
};

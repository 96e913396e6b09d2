#pragma once

#include "listing/documentquery.h"

// The document list as the main window's grid shows it: the rows of the
// query in the list's fonts (the title larger) and its colour, under the
// columns' titles.
class DocumentListModel : public DocumentQuery
{
    Q_OBJECT
public:
    using DocumentQuery::DocumentQuery;

    // The column's title in the grid's header.
    static QString label(int column);

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
};

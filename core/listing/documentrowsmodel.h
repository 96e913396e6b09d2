#pragma once

// The rows of a listing as a table: the fields the list shows, as text,
// one row per document. What is listed, and from where, is the listing's;
// how the fields are named to the user, the window's.

#include "store/documentrow.h"

#include <QAbstractTableModel>
#include <QString>

class DocumentListing;

// Columns in grid order: TITLE, ID, TYPEID, DATE, then the text around the
// first hit of a search over the visible text (HTML, the hit in bold;
// empty for other rows, and until it is made: dataChanged tells).
class DocumentRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Title = 0, Id = 1, TypeId = 2, Date = 3, Snippet = 4, ColumnCount = 5 };
    using Row = DocumentRow;

    // listing outlives the model, or is its child.
    explicit DocumentRowsModel(DocumentListing *listing, QObject *parent = nullptr);

    DocumentListing *listing() const { return listing_; }

    Row row(int r) const;
    // The field of row r by its name (any case); throws std::out_of_range
    // for a row that is not there, empty for a name that is no field.
    QString fieldByName(int r, const QString &name) const;
    // The field's name in the table (TITLE, ID, TYPEID, DATE; SNIPPET, which
    // is none).
    static QString fieldName(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The text alone; the list's fonts and colour are the window's.
    QVariant data(const QModelIndex &index, int role) const override;
    // The field names; the window gives its own titles.
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    int size() const;

    DocumentListing *listing_;
};

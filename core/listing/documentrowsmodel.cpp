/*
 * Shows a DocumentListing's rows as a five-column table of text. The listing's rowsAboutToChange
 * and rowsChanged bracket a model reset, so views drop their indexes each time the rows are
 * replaced, while snippetsMade becomes a dataChanged over the snippet column alone. Each field is
 * fetched from the listing on request, and the snippet column goes through snippetWhenMade, which
 * gives empty text until a later pass of the event loop has made it.
 */
#include "listing/documentrowsmodel.h"

#include "listing/documentlisting.h"

#include <stdexcept>

DocumentRowsModel::DocumentRowsModel(DocumentListing *listing, QObject *parent)
    : QAbstractTableModel(parent),
      listing_(listing)
{
    // A reset rather than row insertions, because the listing swaps every row at once and row()
    // still gives the old rows until rowsChanged, as beginResetModel needs.
    connect(listing_, &DocumentListing::rowsAboutToChange, this, &DocumentRowsModel::beginResetModel);
    connect(listing_, &DocumentListing::rowsChanged, this, &DocumentRowsModel::endResetModel);
    connect(listing_, &DocumentListing::snippetsMade, this, [this](int first, int last) {
        // The rows may have changed since these snippets were asked for, so a range reaching past
        // the current size is dropped.
        if (last < size())
            emit dataChanged(index(first, Snippet), index(last, Snippet), {Qt::DisplayRole});
    });
}

int DocumentRowsModel::size() const { return listing_->size(); }

DocumentRowsModel::Row DocumentRowsModel::row(int r) const { return listing_->row(r); }

QString DocumentRowsModel::fieldByName(int r, const QString &name) const
{
    if (r < 0 || r >= size())
        throw std::out_of_range("document row");
    const Row row = this->row(r);
    // Names match in any case, so "title" and "Title" both give the title.
    const QString n = name.toUpper();
    if (n == QLatin1String("ID"))
        return row.id;
    if (n == QLatin1String("TITLE"))
        return row.title;
    if (n == QLatin1String("DATE"))
        return row.date;
    if (n == QLatin1String("TYPEID"))
        return row.typeId;
    return {};
}

QString DocumentRowsModel::fieldName(int column)
{
    static const char *const names[] = {"TITLE", "ID", "TYPEID", "DATE", "SNIPPET"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

int DocumentRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : size(); }

int DocumentRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DocumentRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= size())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Painting never makes a snippet here: the first request queues it and returns empty, and
        // the later dataChanged repaints the cell.
        if (index.column() == Snippet)
            return listing_->snippetWhenMade(index.row());
        // A row from the index is read from its file each time: only the
        // rows painted are ever read.
        const Row r = row(index.row());
        switch (index.column()) {
        case Title:
            return r.title;
        case Id:
            return r.id;
        case TypeId:
            return r.typeId;
        case Date:
            return r.date;
        }
        return {};
    }
    default:
        return {};
    }
}

QVariant DocumentRowsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return fieldName(section);
    return {};
}

/*
 * Dresses the document query's rows for the main grid: fixed fonts (the title column larger), one
 * text colour for every cell, and horizontal header titles from label. Every other role and
 * orientation falls through to DocumentQuery.
 */
#include "documentlistmodel.h"

#include <QColor>
#include <QFont>

QString DocumentListModel::label(int column)
{
    switch (column) {
    case Title:
        return QStringLiteral("标题");
    case Id:
        return QStringLiteral("编号");
    case TypeId:
        return QStringLiteral("类别编号");
    case Date:
        return QStringLiteral("日期");
    case Snippet:
        return tr("摘要");
    }
    // A column outside the five named gets an empty title.
    return {};
}

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    // A row at or past rowCount gets an empty QVariant and never reaches DocumentQuery.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::FontRole: {
        // Asked for every cell of every paint: made once.
        static const QFont titleFont(QStringLiteral("MS Sans Serif"), 10);
        static const QFont cellFont(QStringLiteral("MS Sans Serif"), 8);
        return index.column() == Title ? titleFont : cellFont;
    }
    case Qt::ForegroundRole:
        return QColor(0x21, 0x5A, 0x89);
    default:
        return DocumentQuery::data(index, role);
    }
}

QVariant DocumentListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return label(section);
    return DocumentQuery::headerData(section, o, role);
}

#pragma once

// The search box's two ways of matching, chosen with a button beside it:
// the stored HTML as it is (case-sensitive, the markup included: the
// default), or the text a reader sees ("正文": whatever the case or width,
// several words in any order). The choice is remembered between runs, and
// the box's hints say which one is on.

#include "datagrid.h"

#include <QToolButton>

class QLineEdit;

namespace mv {

class SearchModeButton : public QToolButton
{
    Q_OBJECT
public:
    // Sets box's hints for the mode remembered; parent is the bar it sits in.
    SearchModeButton(QLineEdit *box, QWidget *parent);

    // The box searches the visible text.
    bool visibleText() const { return isChecked(); }

    // Where the choice is kept.
    static QString settingsFile();

signals:
    // The user switched the mode (it is remembered already).
    void modeChanged();

private:
    void showHints();

    QLineEdit *box_;
};

// Paints a cell of the list's snippet column: its text is HTML, the hit in
// bold, on one line cut at the cell's end.
void drawSnippetCell(QPainter *p, const DataGrid::Cell &cell);

} // namespace mv

// The main window's search box: shown and hidden by the magnifier, each
// keystroke a search in the mode chosen beside it, and a search that waited
// for an index run again once that index is ready.

#include "UnitDcouentList.h"

#include "documentlistmodel.h"
#include "mvapplication.h"
#include "search/searchindexer.h"
#include "searchmode.h"
#include "datagrid.h"

#include <QLineEdit>

void TfmDocumentList::connectSearchBox()
{
    connect(EdFind, &QLineEdit::textChanged, this, mv::reported(this, &TfmDocumentList::EdFindChange));
    connect(SearchMode, &mv::SearchModeButton::modeChanged, this, mv::reported([this] {
                DBGridEh1->setColumnHidden(DocumentQuery::Snippet, !SearchMode->visibleText());
                if (EdFind->isVisible())
                    EdFindChange();
            }));
    // A search still waiting for its statement or its index when an index
    // comes is answered from it at once.
    for (SearchIndexer *indexer : {SearchIndexer1, TextIndexer1})
        connect(indexer, &SearchIndexer::ready, this, [this] {
            if (IBQueryDocument->searching())
                EdFindChange();
        });
}

void TfmDocumentList::SpeedButton1Click()
{
    if (EdFind->isVisible()) {
        EdFind->hide();
        SearchMode->hide();
    } else {
        EdFind->show();
        SearchMode->show();
        EdFind->setFocus();
    }
}

void TfmDocumentList::EdFindChange()
{
    if (SearchMode->visibleText())
        IBQueryDocument->openTextSearch(EdFind->text());
    else
        IBQueryDocument->openSearch(*dm_, EdFind->text());
}

QString TfmDocumentList::HitsToShow() const
{
    return IBQueryDocument->textSearchShown() ? EdFind->text().trimmed() : QString();
}

/*
 * Adds keyboard shortcuts to the document list window as named QActions that call the window's
 * existing handlers, and provides the reload used by F5. Actions scoped to the window fire
 * anywhere in it. The Delete action is scoped to the tree, so it fires only while the focus is in
 * the tree or its children. reloadWindow remembers the selected category id, rebuilds the tree,
 * tells both indexers to catch up, selects that id again and then reruns either the search or the
 * category listing.
 */
#include "windowkeys.h"

#include "UnitDcouentList.h"
#include "mvapplication.h"
#include "search/searchindexer.h"
#include "treeview.h"

#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace mv {

namespace {

// The id is the node text up to the first space; a null node gives an empty string.
QString idOf(const QTreeWidgetItem *node) { return node ? node->text(0).section(QLatin1Char(' '), 0, 0) : QString(); }

template<typename F>
QAction *key(TfmDocumentList &w, QWidget *scope, const char *name, const QKeySequence &sequence, F f)
{
    auto *a = new QAction(scope);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(sequence);
    a->setShortcutContext(scope == &w ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    scope->addAction(a);
    QObject::connect(a, &QAction::triggered, &w, reported(f));
    return a;
}

} // namespace

void addWindowKeys(TfmDocumentList &w)
{
    key(w, &w, "KeyNewDocument", QKeySequence(Qt::CTRL | Qt::Key_N), [&w] { w.N7Click(); });
    key(w, &w, "KeyFind", QKeySequence(Qt::CTRL | Qt::Key_F), [&w] {
        if (!w.EdFind->isVisible())
            w.SpeedButton1Click();
        w.EdFind->setFocus();
        w.EdFind->selectAll();
    });
    // The menu's rename and delete act on the node right-clicked last;
    // from the keyboard that is the selected one.
    const auto onSelected = [&w](void (TfmDocumentList::*command)()) {
        return [&w, command] {
            // With no selected node the key does nothing.
            if (const QTreeWidgetItem *node = w.SelectedNode()) {
                w.SelectedTypeId = idOf(node);
                (w.*command)();
            }
        };
    };
    key(w, &w, "KeyRename", QKeySequence(Qt::Key_F2), onSelected(&TfmDocumentList::N2Click));
    key(w, w.RzTreeView1, "KeyDelete", QKeySequence(QKeySequence::Delete), onSelected(&TfmDocumentList::N3Click));
    key(w, &w, "KeyReload", QKeySequence(QKeySequence::Refresh), [&w] { reloadWindow(w); });
}

void reloadWindow(TfmDocumentList &w)
{
    // Taken before ReloadTree, because the node is found again by this id afterwards.
    const QString selected = idOf(w.SelectedNode());
    w.ReloadTree();
    // Another program (a tool, a copy of the program elsewhere) may have
    // changed documents without a word: the index reads the change log.
    w.SearchIndexer1->othersChangedDocuments();
    w.TextIndexer1->othersChangedDocuments();
    if (!selected.isEmpty()) {
        for (QTreeWidgetItemIterator it(w.RzTreeView1); *it; ++it) {
            if (idOf(*it) == selected) {
                w.RzTreeView1->setCurrentItem(*it);
                (*it)->setSelected(true);
                break;
            }
        }
    }
    // A visible, non-empty search takes precedence over the category; with neither, nothing is
    // listed again.
    if (w.EdFind->isVisible() && !w.EdFind->text().isEmpty())
        w.EdFindChange();
    else if (w.SelectedNode())
        w.RzTreeView1Click();
}

} // namespace mv

/*
 * Gives the editor window keyboard shortcuts as window-wide actions: Save and Print press their
 * buttons, and the find keys drive the window's find bar.
 */
#include "editorkeys.h"

#include "UnitTemp.h"
#include "findbar.h"

#include <QAction>
#include <QToolButton>

namespace mv {

namespace {

QAction *key(TfmTemp &ed, const char *name, const QKeySequence &sequence)
{
    auto *a = new QAction(&ed);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(sequence);
    // Added to the window with WindowShortcut context, so the key fires wherever the focus is
    // inside the window, including the editing surface.
    a->setShortcutContext(Qt::WindowShortcut);
    ed.addAction(a);
    return a;
}

void key(TfmTemp &ed, const char *name, const QKeySequence &sequence, QToolButton *button)
{
    QAction *a = key(ed, name, sequence);
    // Through the button itself: a disabled one does nothing, as a click would.
    QObject::connect(a, &QAction::triggered, button, [button] {
        // A hidden button is skipped as well as a disabled one.
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

} // namespace

void addEditorKeys(TfmTemp &ed)
{
    key(ed, "KeySave", QKeySequence(Qt::CTRL | Qt::Key_S), ed.sbSave);
    key(ed, "KeyPrint", QKeySequence(Qt::CTRL | Qt::Key_P), ed.ToolButtons[0]);

    FindBar *bar = ed.findBar();
    QObject::connect(key(ed, "KeyFind", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, bar, &FindBar::open);
    // With nothing to find yet, F3 asks for it.
    QObject::connect(key(ed, "KeyFindNext", QKeySequence(Qt::Key_F3)), &QAction::triggered, bar, [bar] {
        if (bar->text().isEmpty())
            bar->open();
        else
            bar->findNext();
    });
    QObject::connect(key(ed, "KeyFindPrevious", QKeySequence(Qt::SHIFT | Qt::Key_F3)), &QAction::triggered, bar, [bar] {
        if (bar->text().isEmpty())
            bar->open();
        else
            bar->findPrevious();
    });
}

} // namespace mv

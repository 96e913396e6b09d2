#include "editorkeys.h"

#include "UnitTemp.h"

#include <QAction>
#include <QToolButton>

namespace mv {

namespace {

void key(TfmTemp &ed, const char *name, const QKeySequence &sequence, QToolButton *button)
{
    auto *a = new QAction(&ed);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(sequence);
    a->setShortcutContext(Qt::WindowShortcut);
    ed.addAction(a);
    // Through the button itself: a disabled one does nothing, as a click would.
    QObject::connect(a, &QAction::triggered, button, [button] {
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

} // namespace

void addEditorKeys(TfmTemp &ed)
{
    key(ed, "KeySave", QKeySequence(Qt::CTRL | Qt::Key_S), ed.sbSave);
    key(ed, "KeyPrint", QKeySequence(Qt::CTRL | Qt::Key_P), ed.ToolButtons[0]);
}

} // namespace mv

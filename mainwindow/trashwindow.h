#pragma once

// The trash: what was deleted (documents alone, and categories with their
// sub-categories and documents) with when, put back or emptied for good.
// A thin face over mv::Versions.

#include <QDialog>

#include <functional>
#include <vector>

class QTreeWidget;
class TmvlabDm;

namespace mv {

class TrashWindow : public QDialog
{
    Q_OBJECT
public:
    // chosenCategory gives the category selected in the main window, where
    // an entry whose own category is gone is put back.
    TrashWindow(TmvlabDm &dm, std::function<QString()> chosenCategory, QWidget *parent = nullptr);

    // Reads the trash again.
    void reload();
    void restoreSelected();
    void emptyAll();

private:
    struct Entry {
        bool category;
        qint64 key; // a batch or a version
    };
    TmvlabDm &dm_;
    std::function<QString()> chosenCategory_;
    QTreeWidget *list_;
    std::vector<Entry> entries_;
};

// Opens the trash window over dm (one at a time is enough: modal).
void showTrashWindow(TmvlabDm &dm, std::function<QString()> chosenCategory, QWidget *parent);

} // namespace mv

#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QColorDialog;
class QComboBox;
class QFileDialog;
class QToolButton;
class QWidget;
class THtmlEdit;

namespace mv {

// The editor's formatting bar: one row of commands on the editing surface
// (printing, the clipboard, undo, character and paragraph formats, a
// picture from a file), each a QAction with a button of its own, and the
// boxes for the font's name and size.
//
// The commands are one table, in the order of their buttons; a button's
// object name is "ToolButton" and its place counted from 1, as the window
// has always named them.
class FormatBar : public QObject
{
    Q_OBJECT
public:
    // How the window runs a command: it wraps each, to report a failure in
    // its own words.
    using Runner = std::function<std::function<void()>(std::function<void()>)>;

    static constexpr int CommandCount = 21;

    // Builds the bar's widgets in window; no command runs before attach().
    FormatBar(QWidget *window, Runner run);

    // The surface the commands act on.
    void attach(THtmlEdit *surface) { surface_ = surface; }
    // Fills the font list; from then on the font boxes apply what is
    // chosen in them to the surface. Nothing is applied now.
    void startFontBoxes();

    QWidget *bar() const { return bar_; }
    QToolButton *button(int index) const { return buttons_[index]; }
    QAction *action(int index) const { return actions_[index]; }
    QWidget *fontBoxes() const { return fontBoxes_; }
    QComboBox *fontNames() const { return fontNames_; }
    QComboBox *fontSizes() const { return fontSizes_; }

    // Makes the surface's picture folder when it is missing; false when it
    // cannot be made.
    bool ensureImageFolder() const;

    // The filter of the picture dialog, as the program states it
    // ("name|patterns"), and the same in the form the file dialog takes.
    static QString imageFilter();
    static QString imageFilterForDialog();
    // The items of the font-size box, smallest size first.
    static QStringList fontSizeItems();
    // Font families to list: the given ones, in their order, without the
    // vertical-writing variants whose names begin with "@".
    static QStringList fontNamesFrom(const QStringList &families);

private:
    void insertPicture();
    void reportFolderNotMade() const;
    // Runs the colour dialog from the last colour chosen with OK; false when
    // cancelled.
    bool chooseColor(qint32 &color);
    void foreColor();
    void backColor();
    void fontNameChanged();
    void fontSizeChanged();

    QWidget *window_;
    Runner run_;
    THtmlEdit *surface_ = nullptr;
    QWidget *bar_;
    QToolButton *buttons_[CommandCount];
    QAction *actions_[CommandCount];
    QWidget *fontBoxes_;
    QComboBox *fontNames_;
    QComboBox *fontSizes_;
    QColorDialog *colorDialog_ = nullptr;
    QFileDialog *pictureDialog_ = nullptr;
    QColor lastColor_ = Qt::black;
};

} // namespace mv

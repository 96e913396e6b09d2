// A small window around the editing surface: a toolbar with the formatting
// commands, and the document's BODY HTML shown on demand.
#include "uHtmlEdit.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>

#include <exception>

namespace {

// An exception thrown while an event is delivered would otherwise propagate out of the event loop;
// caught here, it is shown, the event counts as not handled (false), and the loop goes on.
class DemoApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // Errors reach the user as a message box and the program goes on.
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            QMessageBox::critical(nullptr, applicationName(), QString::fromUtf8(e.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    DemoApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("htmledit-demo"));

    QMainWindow window;
    auto *splitter = new QSplitter(Qt::Vertical, &window);
    auto *edit = new THtmlEdit(splitter);
    auto *source = new QPlainTextEdit(splitter);
    source->setReadOnly(true);
    // With stretch factors 3 and 1, the editor gets three quarters of any extra height and the
    // HTML view one quarter.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    window.setCentralWidget(splitter);

    TEditCommander *cmd = edit->Commander();
    QToolBar *bar = window.addToolBar(QStringLiteral("Format"));
    bar->addAction(QStringLiteral("New"), edit, &THtmlEdit::NewDocument);
    bar->addAction(QStringLiteral("B"), [cmd] { cmd->Bold(); });
    bar->addAction(QStringLiteral("I"), [cmd] { cmd->Italic(); });
    bar->addAction(QStringLiteral("U"), [cmd] { cmd->Underline(); });
    bar->addAction(QStringLiteral("Centre"), [cmd] { cmd->JustifyCenter(); });
    bar->addAction(QStringLiteral("List"), [cmd] { cmd->InsertOrderedList(); });
    bar->addAction(QStringLiteral("Size 5"), [cmd] { cmd->FontSize(5); });
    // getColor gives an invalid colour when the dialog is cancelled, so nothing changes then.
    bar->addAction(QStringLiteral("Colour"), [cmd, &window] {
        const QColor c = QColorDialog::getColor(Qt::red, &window);
        if (c.isValid())
            cmd->ForeColor(c.red() | (c.green() << 8) | (c.blue() << 16));
    });
    bar->addAction(QStringLiteral("Picture"), [cmd, &window] {
        const QString file = QFileDialog::getOpenFileName(&window, QString(), QString(),
                                                          QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp)"));
        // A cancelled file dialog gives an empty name, and nothing is inserted.
        if (!file.isEmpty())
            cmd->InsertImage(file);
    });
    // Toggles by reading the current state each time.
    bar->addAction(QStringLiteral("Read only"), [edit] { edit->setReadOnly(!edit->ReadOnly()); });
    bar->addAction(QStringLiteral("Preview"), edit, &THtmlEdit::PrintPreview);
    // A snapshot taken on each click; the view does not follow later typing.
    bar->addAction(QStringLiteral("Show HTML"), [edit, source] { source->setPlainText(edit->HTML()); });

    edit->setHTML(QStringLiteral("<p>Type here.</p>"));
    window.resize(800, 600);
    window.show();
    // Focus is given only after the window is shown.
    edit->SetFocus();
    return app.exec();
}

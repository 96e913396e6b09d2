// A bare Qt Widgets program: one empty window of the main window's size.
// Prints "SHOWN" at its first paint and ends. With --caption TEXT... the
// window paints those texts in the main window's fonts, the first as its
// category strip does, the others bold as the list's column titles are:
// the least the main window costs for its fonts.
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget
{
public:
    QStringList captions;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!captions.isEmpty()) {
            QPainter p(this);
            QFont font(QStringLiteral("MS Sans Serif"), 8);
            p.setFont(font);
            p.drawText(10, 80, captions.front());
            font.setBold(true);
            p.setFont(font);
            int x = 10;
            for (qsizetype i = 1; i < captions.size(); ++i, x += 120)
                p.drawText(x, 110, captions[i]);
        }
        if (shown_)
            return;
        shown_ = true;
        std::puts("SHOWN");
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    }

private:
    bool shown_ = false;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window w;
    if (argc > 1 && qstrcmp(argv[1], "--caption") == 0)
        w.captions = app.arguments().mid(2);
    w.resize(781, 568);
    w.show();
    return app.exec();
}

// The editing surface on the real web engine: document writes and reads,
// editing mode, the formatting commands and picture insertion.
#include "uHtmlEdit.h"
#include "linkopener.h"
#include "uMD5.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

#include <memory>

namespace {

// A shown window holding one editing surface and a line edit to take the
// focus away from it.
struct Form {
    // Top-level widget that owns the layout, the line edit and the editor through Qt parenting, so
    // destroying a Form destroys its editor and the page with it, as sparePages relies on.
    QWidget window;
    THtmlEdit *edit;
    // Takes the focus away from the editor before a command, so a later hasFocus check shows that
    // the command itself gave the focus back.
    QLineEdit *other;

    // The line edit goes above the editor. The window is shown so that focus changes, clicks at
    // element boxes and the document's hasFocus behave as they would on screen.
    Form()
    {
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        edit = new THtmlEdit(&window);
        layout->addWidget(other);
        layout->addWidget(edit);
        window.resize(500, 400);
        window.show();
    }

    // Each script given here ends in a return statement, so Evaluate runs it as a function body
    // and hands back its value; a script error comes back as EHtmlEngineError, as engineFailures
    // checks.
    QVariant js(const QString &script) { return edit->Document()->Evaluate(script); }

    // Selects the content of the element with the given id.
    void select(const QString &id)
    {
        // The id is pasted raw into a quoted script string, so it must not contain a quote. Any
        // existing selection is removed first, so a command acts on just that element's contents.
        js(QStringLiteral("var r = document.createRange();"
                          "r.selectNodeContents(document.getElementById('%1'));"
                          "var s = getSelection(); s.removeAllRanges(); s.addRange(r);")
               .arg(id));
    }

    // NewDocument comes first so the write goes into an empty template instead of being appended
    // to whatever the open write stream already holds (see writes).
    void load(const QString &html)
    {
        edit->NewDocument();
        edit->setHTML(html);
    }
};

// Files only, sorted by name, so two listings of an unchanged folder compare equal; subfolders are
// ignored.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// Writes a solid green picture in the given format. QVERIFY in a void helper records the failure
// and returns from the helper only; the calling test carries on.
void writePicture(const QString &path, int width, int height, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(path, format));
}

} // namespace

// Stands in for the desktop's opener of addresses.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Addresses in the order the desktop handed them over.
    QList<QUrl> urls;
public slots:
    // Called by name: QDesktopServices::setUrlHandler is given the slot name "open", which must
    // take one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// Each private slot is a test case; a slot named X_data supplies the rows that X fetches with
// QFETCH.
class TestHtmlEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linkKinds_data();
    void linkKinds();
    void linksOpenOnlyWhenAsked();
    void md5Hex_data();
    void md5Hex();
    void imageStamp();

    void constructionDefaults();
    void writeBeforeLoadIsKept();
    void newDocument_data();
    void newDocument();
    void writes_data();
    void writes();
    void roundTripInFreshControl();
    void readOnly_data();
    void readOnly();

    void commands_data();
    void commands();
    void boldTwiceRestores();
    void insertHtml_data();
    void insertHtml();
    void insertImage_data();
    void insertImage();
    void insertImageMissing_data();
    void insertImageMissing();
    void insertedPictureRenders();
    void picturesShownByLink_data();
    void picturesShownByLink();

    void copiedPicturesPasteAsLinked();
    void ownScriptsOutOfTheDocumentsReach();
    void droppedMarkupIsCleaned_data();
    void droppedMarkupIsCleaned();

    void pageActions();
    void printToPdf();
    void printoutHeadingStaysOutOfTheDocument();
    void focus();
    void canFocus_data();
    void canFocus();
    void engineFailures();
    void deadRendererEndsWaitsAndPageIsMadeAgain();
    void staysOnItsDocument();
    void sparePages();
};

// Built a second time with MV_SPARE_PAGES: every case then runs on controls
// that take a page made ahead, as the program's do.
void TestHtmlEdit::initTestCase()
{
#ifdef MV_SPARE_PAGES
    // Set once before any case runs, so every Form then takes a page made ahead. sparePages
    // switches it off and puts it back at its end.
    THtmlEdit::KeepSparePage(true);
#endif
}

// The expected digests are 32 upper-case hex digits and are compared as exact strings, so MD5Hex
// must give upper case.
void TestHtmlEdit::md5Hex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("digest");
    // RFC 1321, appendix A.5
    QTest::newRow("empty") << QByteArray("") << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("a") << QByteArray("a") << "0CC175B9C0F1B6A831C399E269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("message digest") << QByteArray("message digest") << "F96B697D7CB7938D525A2F31AAF161D0";
    QTest::newRow("digits") << QByteArray(
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890")
                            << "57EDF4A22BE3C955AC49DA2E2107B67A";
}

void TestHtmlEdit::md5Hex()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, digest);
    QCOMPARE(MD5Hex(text), digest);
}

void TestHtmlEdit::imageStamp()
{
    // 14 digits of local time on the 24-hour clock, then the tick count.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The stamp is taken between two clock readings that are widened by a second on each side,
    // which leaves room for a second boundary falling between the readings.
    const QByteArray stamp = TEditCommander::ImageStamp();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // 15 to 24 digits: 14 for the time, then the tick count with 1 to 10 digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{15,24}$")).match(QString::fromLatin1(stamp)).hasMatch(),
             stamp.constData());
    // Only the first 14 digits make the time; they are parsed with the same yyyyMMddHHmmss layout.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(stamp.left(14)), QStringLiteral("yyyyMMddHHmmss"));
    // The stamp has whole seconds, so before is cut down to its whole second; for example
    // 10:00:00.700 becomes 10:00:00.000, and a stamp of 10:00:00 still passes.
    QVERIFY2(when >= before.addMSecs(-before.time().msec()) && when <= after, stamp.constData());
    // The tick count has no leading zero unless it is the single digit 0: "…0" at 15 characters
    // passes, "…07" fails.
    QVERIFY(stamp.at(14) != '0' || stamp.size() == 15);
}

void TestHtmlEdit::constructionDefaults()
{
    Form f;
    QCOMPARE(f.edit->ReadOnly(), false);
    QCOMPARE(f.edit->CharSet(), QStringLiteral("gb2312"));
    // The default image folder is the system temporary folder with a trailing separator, in native
    // separators.
    const QString temp = QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'));
    QCOMPARE(f.edit->ImageFolder(), temp);
    QCOMPARE(f.edit->Commander()->ImageFolder(), temp);
    // A new control is editable by default.
    QCOMPARE(f.js("return document.designMode;").toString(), QStringLiteral("on"));
    QCOMPARE(
        f.js("var m = document.querySelector('meta[charset]'); return m ? m.getAttribute('charset') : '';").toString(),
        QStringLiteral("gb2312"));

    // The value reaches the commander unchanged: no separator conversion and no check that the
    // folder exists.
    f.edit->setImageFolder(QStringLiteral("/somewhere/else/"));
    QCOMPARE(f.edit->Commander()->ImageFolder(), QStringLiteral("/somewhere/else/"));
}

// A bare editor that is never shown or loaded, so every call here runs against a page that is
// still loading.
void TestHtmlEdit::writeBeforeLoadIsKept()
{
    // Everything here happens before the page has had a chance to load.
    THtmlEdit edit;
    QVERIFY(!edit.Document()->isReady());
    // Read-only is asked for before the page exists; designMode off at the end shows that the
    // setting was applied once the page loaded.
    edit.setReadOnly(true);
    edit.NewDocument();
    edit.setHTML(QStringLiteral("<p>first</p>"));
    edit.setHTML(QStringLiteral("<p>second</p>"));
    // Still not ready after two writes, so writes are queued instead of waited for.
    QVERIFY(!edit.Document()->isReady());

    // Reading waits for the load and for the queued writes, which land in order, after one
    // another, in the open stream.
    const QString html = edit.HTML();
    QVERIFY2(html.contains(QStringLiteral("<p>first</p><p>second</p>")), qPrintable(html));
    QCOMPARE(edit.Document()->Evaluate(QStringLiteral("return document.title;")).toString(),
             QStringLiteral("NewDocument"));
    QCOMPARE(edit.Document()->Evaluate(QStringLiteral("return document.designMode;")).toString(),
             QStringLiteral("off"));
}

void TestHtmlEdit::newDocument_data()
{
    QTest::addColumn<bool>("viaClear");
    QTest::newRow("NewDocument") << false;
    QTest::newRow("Clear") << true;
}

void TestHtmlEdit::newDocument()
{
    QFETCH(bool, viaClear);
    // The template is pinned to its exact length, 129 characters, and to CRLF line ends; any
    // change to the template text must be matched here.
    const QString tpl = THtmlEdit::DocumentTemplate();
    QCOMPARE(tpl.size(), 129);
    QVERIFY(tpl.startsWith(QStringLiteral("<HTML>\r\n<HEAD>\r\n")));

    Form f;
    // Text and a picture, so the check below shows that nothing of the old content survives either
    // way of emptying.
    f.load(QStringLiteral("<p>old text</p><img src=\"x.png\">"));
    if (viaClear)
        f.edit->Clear();
    else
        f.edit->NewDocument();

    // HTML gives only the body element's outer markup, from <body to </body>.
    const QString html = f.edit->HTML();
    QVERIFY2(html.startsWith(QStringLiteral("<body")) && html.endsWith(QStringLiteral("</body>")), qPrintable(html));
    // Neither case of any head word may appear, so the template's head never leaks into what is
    // stored.
    for (const char *head : {"head", "HEAD", "meta", "META", "title", "TITLE", "GENERATOR"})
        QVERIFY2(!html.contains(QLatin1String(head)), qPrintable(html));
    QCOMPARE(f.js("return document.body.children.length;").toInt(), 0);
    QCOMPARE(f.edit->Text().trimmed(), QString());
    // The template really is the document: its head is there, outside HTML.
    QCOMPARE(f.js("return document.title;").toString(), QStringLiteral("NewDocument"));
    QCOMPARE(f.js("return document.querySelector('meta[name=GENERATOR]').content;").toString(),
             QStringLiteral("KT HTML-WRITER"));
}

// Whether the write stream was closed between the two writes decides between appending and
// replacing.
void TestHtmlEdit::writes_data()
{
    QTest::addColumn<bool>("closedBetween");
    QTest::addColumn<QString>("expected");
    // While the write stream is open, text is appended.
    QTest::newRow("open stream appends") << false << "<p>one</p><p>two</p>";
    // A completed document is replaced by the next write.
    QTest::newRow("completed document replaced") << true << "<body><p>two</p></body>";
}

void TestHtmlEdit::writes()
{
    QFETCH(bool, closedBetween);
    QFETCH(QString, expected);
    Form f;
    f.edit->NewDocument();
    f.edit->setHTML(QStringLiteral("<p>one</p>"));
    // mvEdit is the page-side object the control writes through; closing its stream marks the
    // document as complete.
    if (closedBetween)
        f.js("mvEdit.close();");
    f.edit->setHTML(QStringLiteral("<p>two</p>"));
    const QString html = f.edit->HTML();
    QVERIFY2(html.contains(expected), qPrintable(html));
    // Replacing a completed document keeps the editing state.
    QCOMPARE(f.js("return document.designMode;").toString(), QStringLiteral("on"));
}

void TestHtmlEdit::roundTripInFreshControl()
{
    // Mixed content a stored record might hold: text in Chinese, a font tag, a list, a table and a
    // picture with an absolute file link.
    const QString content =
        QStringLiteral("<p id=\"a\">纯文本 <b>粗体</b> <font color=\"#ff0000\" size=\"5\">red</font></p>"
                       "<ol><li>one</li><li>two</li></ol>"
                       "<table border=\"1\"><tbody><tr><td>cell</td></tr></tbody></table>"
                       "<img src=\"file:///tmp/0123456789ABCDEF0123456789ABCDEF.JPG\" >");
    QString html, text;
    {
        Form f;
        f.load(content);
        f.select(QStringLiteral("a"));
        f.edit->Commander()->Italic();
        html = f.edit->HTML();
        text = f.edit->Text();
    }
    QVERIFY(html.contains(QStringLiteral("<i>")));
    // Text is plain text: it keeps the words and carries no markup.
    QVERIFY2(text.contains(QStringLiteral("粗体")) && !text.contains(QLatin1Char('<')), qPrintable(text));

    // The stored value is written into a fresh control, read-only first, as
    // an existing record is opened.
    Form g;
    // As an existing record is opened: read-only first, then a single write with no NewDocument on
    // a fresh control.
    g.edit->setReadOnly(true);
    g.edit->setHTML(html);
    // Reading gives back exactly what was written, and the plain text matches too.
    QCOMPARE(g.edit->HTML(), html);
    QCOMPARE(g.edit->Text(), text);
    QCOMPARE(g.js("return document.designMode;").toString(), QStringLiteral("off"));
}

// The last setting wins whatever came before: false, true, true, false ends editable.
void TestHtmlEdit::readOnly_data()
{
    QTest::addColumn<QList<bool>>("settings");
    QTest::addColumn<QString>("designMode");
    QTest::newRow("true") << QList<bool>{true} << "off";
    QTest::newRow("true, true") << QList<bool>{true, true} << "off";
    QTest::newRow("true, false") << QList<bool>{true, false} << "on";
    QTest::newRow("false, false") << QList<bool>{false, false} << "on";
    QTest::newRow("false, true, true, false") << QList<bool>{false, true, true, false} << "on";
}

void TestHtmlEdit::readOnly()
{
    QFETCH(QList<bool>, settings);
    QFETCH(QString, designMode);
    Form f;
    f.load(QStringLiteral("<p>text</p>"));
    for (bool b : settings)
        f.edit->setReadOnly(b);
    QCOMPARE(f.edit->ReadOnly(), settings.last());
    QCOMPARE(f.js("return document.designMode;").toString(), designMode);
    // A new document and later writes keep the editing state.
    f.edit->NewDocument();
    f.edit->setHTML(QStringLiteral("<p>more</p>"));
    QCOMPARE(f.js("return document.designMode;").toString(), designMode);
    // designMode and isContentEditable must agree with each other.
    QCOMPARE(f.js("return document.body.isContentEditable;").toBool(), designMode == QLatin1String("on"));
}

void TestHtmlEdit::commands_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("expected");

    // Each row starts from one of these bodies; the paragraph t is selected and the command
    // applies to it.
    const QString plain = QStringLiteral("<p id=\"t\">hello world</p>");
    // A command that sets what is already there changes nothing, so these
    // start from another alignment or size. Size 3 is the normal size: the
    // engine drops the font tag instead of writing size="3".
    const QString right = QStringLiteral("<p id=\"t\" style=\"text-align: right;\">hello world</p>");
    const QString size6 = QStringLiteral("<p id=\"t\"><font size=\"6\">hello world</font></p>");

    // Expected is a fragment that must appear in the resulting HTML, not the whole of it.
    QTest::newRow("Bold") << "Bold" << 0 << plain << "<b>hello world</b>";
    QTest::newRow("Italic") << "Italic" << 0 << plain << "<i>hello world</i>";
    QTest::newRow("Underline") << "Underline" << 0 << plain << "<u>hello world</u>";
    QTest::newRow("JustifyLeft") << "JustifyLeft" << 0 << right << "text-align: left;";
    QTest::newRow("JustifyCenter") << "JustifyCenter" << 0 << plain << "text-align: center;";
    QTest::newRow("JustifyRight") << "JustifyRight" << 0 << plain << "text-align: right;";
    QTest::newRow("JustifyFull") << "JustifyFull" << 0 << plain << "text-align: justify;";
    QTest::newRow("InsertOrderedList") << "InsertOrderedList" << 0 << plain << "<ol><li>hello world</li></ol>";
    // Colours arrive as 0x00BBGGRR.
    QTest::newRow("ForeColor pure red") << "ForeColor" << 255 << plain << "<font color=\"#ff0000\">hello world</font>";
    QTest::newRow("ForeColor mixed") << "ForeColor" << 0x00336699 << plain << "<font color=\"#996633\">";
    QTest::newRow("BackColor pure blue") << "BackColor" << 16711680 << plain << "background-color: rgb(0, 0, 255);";
    // A font name containing a blank must reach the attribute whole, not cut at the blank.
    QTest::newRow("FontName with blanks") << "FontName" << 0 << plain << "face=\"Courier New\"";
    QTest::newRow("FontSize 1") << "FontSize" << 1 << plain << "<font size=\"1\">hello world</font>";
    QTest::newRow("FontSize 7") << "FontSize" << 7 << plain << "<font size=\"7\">hello world</font>";
    // A size outside 1 to 7 falls back to the normal size 3, which removes the font tag; starting
    // from size 6 makes that change visible, so the result is the plain paragraph.
    QTest::newRow("FontSize 0 falls back") << "FontSize" << 0 << size6 << plain;
    QTest::newRow("FontSize 8 falls back") << "FontSize" << 8 << size6 << plain;
    QTest::newRow("FontSize -1 falls back") << "FontSize" << -1 << size6 << plain;
    // ExecCommand passes the command name straight to the engine; StrikeThrough writes a strike
    // tag.
    QTest::newRow("ExecCommand by name") << "ExecCommand" << 0 << plain << "<strike>hello world</strike>";
}

void TestHtmlEdit::commands()
{
    QFETCH(QString, op);
    QFETCH(int, arg);
    QFETCH(QString, initial);
    QFETCH(QString, expected);

    Form f;
    // A second paragraph that no command may touch.
    f.load(initial + QStringLiteral("<p id=\"u\">other</p>"));
    f.select(QStringLiteral("t"));
    // The focus is taken away after selecting, so only the command itself can bring it back for
    // the check at the end.
    f.other->setFocus();

    // Rows name the commander method to call; an unknown name fails the row instead of passing
    // silently.
    TEditCommander *c = f.edit->Commander();
    if (op == QLatin1String("Bold"))
        c->Bold();
    else if (op == QLatin1String("Italic"))
        c->Italic();
    else if (op == QLatin1String("Underline"))
        c->Underline();
    else if (op == QLatin1String("JustifyLeft"))
        c->JustifyLeft();
    else if (op == QLatin1String("JustifyCenter"))
        c->JustifyCenter();
    else if (op == QLatin1String("JustifyRight"))
        c->JustifyRight();
    else if (op == QLatin1String("JustifyFull"))
        c->JustifyFull();
    else if (op == QLatin1String("InsertOrderedList"))
        c->InsertOrderedList();
    else if (op == QLatin1String("ForeColor"))
        c->ForeColor(arg);
    else if (op == QLatin1String("BackColor"))
        c->BackColor(arg);
    else if (op == QLatin1String("FontName"))
        c->FontName(QStringLiteral("Courier New"));
    else if (op == QLatin1String("FontSize"))
        c->FontSize(arg);
    else if (op == QLatin1String("ExecCommand"))
        c->ExecCommand(QStringLiteral("StrikeThrough"));
    else
        QFAIL("unknown operation");

    const QString html = f.edit->HTML();
    QVERIFY2(html.contains(expected), qPrintable(html));
    // The command stays within the selection: the neighbouring paragraph is unchanged.
    QVERIFY2(html.contains(QStringLiteral("<p id=\"u\">other</p>")), qPrintable(html));
    // The focus is back in the document.
    QTRY_VERIFY(f.edit->hasFocus());
}

void TestHtmlEdit::boldTwiceRestores()
{
    Form f;
    f.load(QStringLiteral("<p id=\"t\">hello <i>world</i></p>"));
    // Taken before any command, for comparison after bold is applied twice.
    const QString before = f.edit->HTML();
    f.select(QStringLiteral("t"));
    f.edit->Commander()->Bold();
    QVERIFY(f.edit->HTML() != before);
    f.edit->Commander()->Bold();
    // The engine leaves an empty style attribute behind; nothing shows it.
    QCOMPARE(f.edit->HTML().remove(QStringLiteral(" style=\"\"")), before);
}

// Three selection states; gone is markup that the insert must have removed, and it is empty when
// nothing should go.
void TestHtmlEdit::insertHtml_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("gone");
    QTest::newRow("text selected") << "text"
                                   << "<p id=\"t\"><em>new</em></p>"
                                   << "hello";
    QTest::newRow("picture selected") << "picture"
                                      << "<p id=\"p\">a<em>new</em>b</p>"
                                      << "<img";
    QTest::newRow("caret") << "caret"
                           << "<p id=\"t\">hel<em>new</em>lo</p>"
                           << "";
}

void TestHtmlEdit::insertHtml()
{
    QFETCH(QString, selection);
    QFETCH(QString, expected);
    QFETCH(QString, gone);

    Form f;
    f.load(QStringLiteral("<p id=\"t\">hello</p><p id=\"p\">a<img id=\"i\" src=\"x.png\">b</p>"));
    if (selection == QLatin1String("text")) {
        f.select(QStringLiteral("t"));
    } else if (selection == QLatin1String("picture")) {
        // selectNode selects the img element itself, not its contents, so the insert replaces the
        // picture between a and b.
        f.js("var r = document.createRange(); r.selectNode(document.getElementById('i'));"
             "var s = getSelection(); s.removeAllRanges(); s.addRange(r);");
    } else {
        // A collapsed caret at offset 3 of "hello" sits between "hel" and "lo"; nothing is
        // selected, so nothing is deleted.
        f.js("var s = getSelection(); s.removeAllRanges();"
             "s.collapse(document.getElementById('t').firstChild, 3);");
    }
    f.edit->Commander()->InsertHTML(QStringLiteral("<em>new</em>"));

    const QString html = f.edit->HTML();
    QVERIFY2(html.contains(expected), qPrintable(html));
    // Only rows with something to remove check for its absence.
    if (!gone.isEmpty())
        QVERIFY2(!html.contains(gone), qPrintable(html));
}

void TestHtmlEdit::insertImage_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("pattern");
    // The content decides the extension; the name's own is kept, as spelt,
    // when it names the same type.
    QTest::newRow("upper-case extension") << "photo.JPG" << QByteArray("JPEG") << "^[0-9A-F]{32}\\.JPG$";
    QTest::newRow("several dots") << "photo.small.png" << QByteArray("PNG") << "^[0-9A-F]{32}\\.png$";
    QTest::newRow("no extension") << "photo" << QByteArray("PNG") << "^[0-9A-F]{32}\\.png$";
    // The dot in the folder name is not taken for an extension; with none in the file name, the
    // BMP content gives .bmp.
    QTest::newRow("dot only in the folder") << "album.d/photo" << QByteArray("BMP") << "^[0-9A-F]{32}\\.bmp$";
    QTest::newRow("extension of another type") << "photo.gif" << QByteArray("PNG") << "^[0-9A-F]{32}\\.png$";
    // A name made to break out of the markup ends up nowhere in it.
    QTest::newRow("name with markup") << "a.jpg\" onerror=\"alert(1)" << QByteArray("PNG") << "^[0-9A-F]{32}\\.png$";
}

void TestHtmlEdit::insertImage()
{
    QFETCH(QString, sourceName);
    QFETCH(QByteArray, format);
    QFETCH(QString, pattern);

    // Folders whose names an address or the markup would take apart, for
    // the picture and for its copy.
    QTemporaryDir sources, data;
    // The source folder name holds a blank, #, ?, %, a quote and an apostrophe, each of which an
    // address or an attribute treats as special.
    const QString source = sources.filePath(QStringLiteral("from #?%'\" here/") + sourceName);
    QDir().mkpath(QFileInfo(source).path());
    writePicture(source, 4, 3, format.constData());
    // The image folder ends in a slash, and its parent's name holds the same special characters
    // plus an ampersand.
    const QString folder = data.filePath(QStringLiteral("a#b?c%d \"e' f&g/images/"));
    QVERIFY(QDir().mkpath(folder));

    Form f;
    f.edit->setImageFolder(folder);
    f.load(QStringLiteral("<p id=\"t\">hello</p>"));
    f.select(QStringLiteral("t"));
    f.other->setFocus();
    // Inserted is the success value of ImageResult; insertImageMissing covers the other values.
    QCOMPARE(f.edit->Commander()->InsertImage(source), TEditCommander::ImageResult::Inserted);

    // One new file is in the image folder, named by 32 hex digits and an extension as the row's
    // pattern demands.
    const QStringList files = filesIn(folder);
    QCOMPARE(files.size(), 1);
    const QString name = files.first();
    QVERIFY2(QRegularExpression(pattern).match(name).hasMatch(), qPrintable(name));
    // The copy holds the original's bytes unchanged, with no re-encoding.
    QFile copy(folder + name), original(source);
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());

    // Exactly one picture, in place of the selection, linked relative to
    // the folder above the image folder, and shown.
    QCOMPARE(f.js("return document.images.length;").toInt(), 1);
    // src is "images/<name>", relative to the folder above the image folder, and it is the
    // picture's only attribute: no width, id or alt is added.
    QCOMPARE(f.js("var i = document.images[0]; return i.getAttribute('src') + ' ' + i.attributes.length;").toString(),
             QStringLiteral("images/") + name + QStringLiteral(" 1"));
    QVERIFY(!f.edit->Text().contains(QStringLiteral("hello")));
    QTRY_VERIFY(f.edit->hasFocus());
    // complete together with a natural width of 4 shows that the relative link resolves to the
    // copy despite the special characters in the folder names.
    QTRY_COMPARE(f.js("var i = document.images[0]; return i.complete ? i.naturalWidth : -1;").toInt(), 4);
}

// Each row breaks one condition: the file, the folder, or the file's content.
void TestHtmlEdit::insertImageMissing_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("picture");
    QTest::newRow("missing file") << false << true << true;
    QTest::newRow("missing folder") << true << false << true;
    QTest::newRow("no picture") << true << true << false;
}

void TestHtmlEdit::insertImageMissing()
{
    QFETCH(bool, fileExists);
    QFETCH(bool, folderExists);
    QFETCH(bool, picture);

    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("picture.png"));
    if (fileExists && picture)
        writePicture(source, 4, 3);
    // Text written under a .png name, so only its content can tell that it is not a picture.
    if (fileExists && !picture) {
        QFile text(source);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("<html><body>not a picture</body></html>");
    }
    // nowhere/ is never created; the insert must not create it either.
    const QString folder = work.filePath(folderExists ? QStringLiteral("images/") : QStringLiteral("nowhere/"));
    if (folderExists)
        QVERIFY(QDir().mkpath(folder));
    const QStringList before = filesIn(work.path()) + filesIn(folder);

    Form f;
    f.edit->setImageFolder(folder);
    f.load(QStringLiteral("<p id=\"t\">hello</p>"));
    const QString html = f.edit->HTML();
    f.select(QStringLiteral("t"));
    f.other->setFocus();
    // A missing file is reported before a missing folder, which is reported before content that is
    // not a picture; each row breaks only one of these.
    QCOMPARE(f.edit->Commander()->InsertImage(source),
             !fileExists         ? TEditCommander::ImageResult::NoFile
                 : !folderExists ? TEditCommander::ImageResult::NoFolder
                                 : TEditCommander::ImageResult::NotAPicture);

    // A refused insert leaves everything as it was: the document, both folders' files, and no new
    // folder. The focus still comes back.
    QCOMPARE(f.edit->HTML(), html);
    QCOMPARE(filesIn(work.path()) + filesIn(folder), before);
    QCOMPARE(QFileInfo::exists(folder), folderExists);
    QTRY_VERIFY(f.edit->hasFocus());
}

void TestHtmlEdit::insertedPictureRenders()
{
    QTemporaryDir sources, images;
    const QString source = sources.filePath(QStringLiteral("dot.png"));
    writePicture(source, 23, 11);

    Form f;
    // QTemporaryDir paths have no trailing slash, and the image folder is given with one.
    f.edit->setImageFolder(images.path() + QLatin1Char('/'));
    f.edit->NewDocument();
    // Inserted straight after NewDocument, with no selection set.
    f.edit->Commander()->InsertImage(source);
    QTest::qWait(5);
    f.edit->Commander()->InsertImage(source);

    // The same file twice gives two copies under different names.
    QCOMPARE(filesIn(images.path()).size(), 2);
    QCOMPARE(f.js("return document.images.length;").toInt(), 2);
    // Both pictures show, each 23 pixels wide.
    QTRY_COMPARE(f.js("return Array.from(document.images).map(i => i.naturalWidth).join(',');").toString(),
                 QStringLiteral("23,23"));
}

void TestHtmlEdit::picturesShownByLink_data()
{
    // Each src is stored in a read-only document; shown means the picture loads with its natural
    // width of 5.
    QTest::addColumn<QString>("src"); // {images}: the image folder, {elsewhere}: another folder
    QTest::addColumn<bool>("shown");
    QTest::newRow("relative") << "images/pic.png" << true;
    QTest::newRow("relative, link inside") << "images/link-in.png" << true;
    // A link inside the image folder that points to a file beside it is not shown, though the path
    // itself lies in the folder.
    QTest::newRow("relative, link out") << "images/link-out.png" << false;
    QTest::newRow("relative, no picture") << "images/notes.png" << false;
    QTest::newRow("relative, beside the folder") << "secret.png" << false;
    // A relative address must stay inside the image folder; .. and its encoded form %2F cannot
    // climb out.
    QTest::newRow("relative, dots") << "images/../secret.png" << false;
    QTest::newRow("relative, encoded dots") << "images/..%2Fsecret.png" << false;
    // Absolute file links to pictures show wherever they point.
    QTest::newRow("file link into images, as once written") << "file://{images}/pic.png" << true;
    QTest::newRow("file link into images, encoded") << "{images-url}/pic.png" << true;
    QTest::newRow("file link elsewhere") << "file://{elsewhere}/other.png" << true;
    QTest::newRow("file link after blanks") << "  file://{elsewhere}/other.png" << true;
    // This path does not exist, yet the row expects it shown, which can only be the image folder's
    // own pic.png.
    QTest::newRow("file link to a moved folder") << "file:///gone/away/images/pic.png" << true;
    QTest::newRow("file link to no picture") << "file:///etc/passwd" << false;
    // notes.png is text; the content, not the extension, decides whether a picture is shown.
    QTest::newRow("file link to a text in images") << "file://{images}/notes.png" << false;
    // A hand-made address of the page's own form, with a digest of zeros, is not shown.
    QTest::newRow("made-up file address")
        << "~file/00000000000000000000000000000000/file%3A%2F%2F%2Fetc%2Fpasswd" << false;
    QTest::newRow("another page's site") << "mvdoc://0123456789abcdef0123456789abcdef/images/pic.png" << false;
    QTest::newRow("data address")
        << "data:image/"
           "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
        << false;
    // A remote address is not fetched.
    QTest::newRow("remote") << "http://127.0.0.1:1/pic.png" << false;
}

void TestHtmlEdit::picturesShownByLink()
{
    QFETCH(QString, src);
    QFETCH(bool, shown);

    // A data folder as the program has it, under a name an address or the
    // markup would take apart: the image folder, a picture beside it, and
    // one elsewhere.
    QTemporaryDir data, elsewhere;
    // The data folder has a name with a blank, #, ?, %, a quote and an apostrophe; images lies
    // under it and secret.png beside it.
    const QString base = data.filePath(QStringLiteral("x #?%'\" y"));
    const QString images = base + QStringLiteral("/images");
    QVERIFY(QDir().mkpath(images));
    writePicture(images + QStringLiteral("/pic.png"), 5, 3);
    writePicture(base + QStringLiteral("/secret.png"), 5, 3);
    writePicture(elsewhere.filePath(QStringLiteral("other.png")), 5, 3);
    // link-in points to a picture inside the image folder; link-out points to secret.png, beside
    // it.
    QVERIFY(QFile::link(images + QStringLiteral("/pic.png"), images + QStringLiteral("/link-in.png")));
    QVERIFY(QFile::link(base + QStringLiteral("/secret.png"), images + QStringLiteral("/link-out.png")));
    QFile notes(images + QStringLiteral("/notes.png"));
    // Text under a picture's name, in the image folder.
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("root:x:0:0:root:/root:/bin/bash\n") > 0);
    notes.close();

    // {images-url} becomes the folder as a percent-encoded file address, {images} the raw path,
    // and {elsewhere} the other folder.
    src.replace(QStringLiteral("{images-url}"), QUrl::fromLocalFile(images).toString(QUrl::FullyEncoded))
        .replace(QStringLiteral("{images}"), images)
        .replace(QStringLiteral("{elsewhere}"), elsewhere.path());
    // The & and " escapes make the attribute hold src exactly; & goes first so that the &quot;
    // written next is not escaped again.
    const QString stored = QStringLiteral("<body><p>picture: <img id=\"p\" src=\"%1\"></p></body>")
                               .arg(QString(src)
                                        .replace(QLatin1Char('&'), QStringLiteral("&amp;"))
                                        .replace(QLatin1Char('"'), QStringLiteral("&quot;")));

    Form f;
    f.edit->setImageFolder(images + QLatin1Char('/'));
    // Read-only first, then the stored markup, as an existing record is opened.
    f.edit->setReadOnly(true);
    f.edit->setHTML(stored);
    // complete turns true once the picture has loaded or failed; up to 10 seconds is allowed.
    QTRY_VERIFY_WITH_TIMEOUT(f.js("return document.getElementById('p').complete;").toBool(), 10000);
    // A picture that failed to load has a natural width of 0.
    QCOMPARE(f.js("return document.getElementById('p').naturalWidth;").toInt(), shown ? 5 : 0);
    // Shown or not, the document is as it was stored.
    QCOMPARE(f.edit->HTML(), stored);
}

void TestHtmlEdit::copiedPicturesPasteAsLinked()
{
    QTemporaryDir data, elsewhere;
    const QString images = data.filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(images));
    writePicture(images + QStringLiteral("/pic.png"), 5, 3);
    writePicture(elsewhere.filePath(QStringLiteral("other.png")), 5, 3);
    const QString inImages = QStringLiteral("<img src=\"images/pic.png\">");
    // A picture outside the image folder, linked with an absolute file address.
    const QString linked = QStringLiteral("<img src=\"file://%1/other.png\">").arg(elsewhere.path());

    // Two documents sharing one image folder, both holding the same two pictures in paragraph a.
    Form f, g;
    for (Form *form : {&f, &g}) {
        form->edit->setImageFolder(images + QLatin1Char('/'));
        form->load(QStringLiteral("<p id=\"a\">%1</p><p id=\"b\">b</p>").arg(inImages + linked));
    }
    // With two windows on screen, the target window is activated and the test waits for the
    // document itself to report focus before copying or pasting.
    const auto focus = [](Form &on) {
        on.window.activateWindow();
        on.edit->SetFocus();
        QTRY_VERIFY(on.js("return document.hasFocus();").toBool());
    };
    focus(f);
    f.select(QStringLiteral("a"));
    // Cleared so that copied() cannot succeed on an earlier clipboard content.
    QGuiApplication::clipboard()->clear();
    f.edit->Copy();
    // The page hands the copy to the clipboard later; a paste before that
    // would paste what was there.
    const auto copied = [] {
        const QMimeData *m = QGuiApplication::clipboard()->mimeData();
        return m && m->html().contains(QStringLiteral("pic.png"));
    };
    QTRY_VERIFY(copied());
    const auto pasteAfterB = [&focus](Form &to) {
        focus(to);
        // The caret goes after the "b" of paragraph b, at offset 1.
        to.js("var t = document.getElementById('b').firstChild; getSelection().collapse(t, 1);");
        to.edit->Paste();
    };

    // Within the document, the pictures are linked as the document links
    // them, and show.
    pasteAfterB(f);
    QTRY_COMPARE(f.js("return document.images.length;").toInt(), 4);
    // Within one document the pasted markup is identical to the copied markup, absolute file link
    // included.
    QVERIFY2(f.edit->HTML().contains(QStringLiteral("<p id=\"b\">b") + inImages + linked), qPrintable(f.edit->HTML()));
    QTRY_COMPARE(
        f.js("return Array.from(document.images).map(i => i.complete ? i.naturalWidth : -1).join(',');").toString(),
        QStringLiteral("5,5,5,5"));

    // In another document a picture of the image folder is linked the same
    // way; one the first document linked from elsewhere is not its to show.
    pasteAfterB(g);
    QTRY_COMPARE(g.js("return document.images.length;").toInt(), 4);
    // In the other document the picture linked from elsewhere arrives as a bare img, while the
    // image-folder picture keeps its relative link.
    QVERIFY2(g.edit->HTML().contains(QStringLiteral("<p id=\"b\">b") + inImages + QStringLiteral("<img>")),
             qPrintable(g.edit->HTML()));
    // images[2] is the pasted image-folder picture, after the two original pictures of paragraph
    // a.
    QTRY_COMPARE(g.js("return document.images[2].complete ? document.images[2].naturalWidth : -1;").toInt(), 5);
}

void TestHtmlEdit::ownScriptsOutOfTheDocumentsReach()
{
    Form f;
    f.load(QStringLiteral("<p id=\"t\">hello</p>"));
    // Page script switched on for once, and a document's script replacing
    // what the control's own scripts call, its own control object included.
    // The engine takes the setting over a little later; the script is run
    // until it has.
    f.edit->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    const QString hijack = QStringLiteral(
        "Object.defineProperty(Element.prototype, 'outerHTML', {get: function () { return 'HIJACKED'; }});"
        "Object.defineProperty(HTMLElement.prototype, 'innerText', {get: function () { return 'HIJACKED'; }});"
        "Document.prototype.execCommand = function () { return false; };"
        "DOMParser.prototype.parseFromString = function () { throw new Error('HIJACKED'); };"
        "window.getSelection = function () { return null; };"
        "window.mvEdit = {html: function () { return 'HIJACKED'; }};"
        "document.title = 'document script ran';");
    // The comma operator runs the script again on every retry and then reads the title, until the
    // setting has taken effect.
    QTRY_COMPARE_WITH_TIMEOUT((f.edit->page()->runJavaScript(hijack), f.js("return document.title;").toString()),
                              QStringLiteral("document script ran"), 10000);

    f.select(QStringLiteral("t"));
    // Selecting, bold, writing and reading all still work with the page's built-ins and mvEdit
    // replaced.
    f.edit->Commander()->Bold();
    f.edit->setHTML(QStringLiteral("<p>more</p>"));
    const QString html = f.edit->HTML();
    // The result is real markup, with no trace of the replacement functions' output.
    QVERIFY2(html.startsWith(QStringLiteral("<body>"))
                 && html.endsWith(QStringLiteral("<p id=\"t\"><b>hello</b></p><p>more</p></body>")),
             qPrintable(html));
    QCOMPARE(f.edit->Text().simplified(), QStringLiteral("hello more"));
}

void TestHtmlEdit::droppedMarkupIsCleaned_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    QTest::newRow("read-only") << true;
}

void TestHtmlEdit::droppedMarkupIsCleaned()
{
    QFETCH(bool, readOnly);
    Form f;
    f.load(QStringLiteral("<p id=\"t\">target</p>"));
    f.edit->setReadOnly(readOnly);
    const QString before = f.edit->HTML();
    // Markup dragged in from elsewhere, dropped on the paragraph.
    f.js(QStringLiteral("var d = new DataTransfer();"
                        "d.setData('text/html', %1);"
                        "var r = document.getElementById('t').getBoundingClientRect();"
                        "document.getElementById('t').dispatchEvent(new DragEvent('drop', {dataTransfer: d,"
                        "  clientX: r.right - 1, clientY: r.top + r.height / 2, bubbles: true, cancelable: true}));")
             .arg(THtmlDocument::quote(QStringLiteral(
                 "<b>dropped</b><script>alert(1)</script><img src=\"x.png\" onerror=\"alert(2)\">"
                 "<iframe src=\"file:///etc/passwd\"></iframe><a href=\"javascript:alert(3)\">link</a>"))));
    const QString html = f.edit->HTML();
    // A read-only document takes nothing from a drop.
    if (readOnly) {
        QCOMPARE(html, before);
        return;
    }
    // The script, the iframe, the onerror attribute and the javascript address are all dropped;
    // the plain markup, a bare img and an a without href remain.
    QVERIFY2(html.contains(QStringLiteral("<p id=\"t\">target<b>dropped</b><img src=\"x.png\"><a>link</a></p>")),
             qPrintable(html));
    for (const char *gone : {"script", "alert", "iframe", "onerror", "javascript"})
        QVERIFY2(!html.contains(QLatin1String(gone)), qPrintable(html));
}

void TestHtmlEdit::pageActions()
{
    Form f;
    f.load(QStringLiteral("<p id=\"t\">hello</p><p id=\"u\">other</p>"));
    // The focus goes to the editor first; the page actions below act on it.
    f.edit->SetFocus();
    f.select(QStringLiteral("t"));
    f.edit->Commander()->Bold();
    QVERIFY(f.edit->HTML().contains(QStringLiteral("<b>hello</b>")));
    f.edit->Undo();
    // Undo and Redo take effect through the page some time later, so the result is polled.
    QTRY_VERIFY(!f.edit->HTML().contains(QStringLiteral("<b>")));
    f.edit->Redo();
    QTRY_VERIFY(f.edit->HTML().contains(QStringLiteral("<b>hello</b>")));

    f.edit->SelectAll();
    // The selection covers both paragraphs.
    QTRY_COMPARE(f.js("return getSelection().toString();").toString().simplified(), QStringLiteral("hello other"));

    // Cut and paste through the clipboard: the word moves to the end.
    f.select(QStringLiteral("t"));
    f.edit->Cut();
    QTRY_VERIFY(!f.edit->Text().contains(QStringLiteral("hello")));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    // The caret goes after "other", at offset 5.
    f.js("var s = getSelection(); s.removeAllRanges();"
         "s.collapse(document.getElementById('u').firstChild, 5);");
    f.edit->Paste();
    QTRY_VERIFY2(f.edit->Text().contains(QStringLiteral("otherhello")), qPrintable(f.edit->HTML()));
    f.select(QStringLiteral("u"));
    f.edit->Copy();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("otherhello"));
    f.js("var s = getSelection(); s.removeAllRanges();"
         "s.collapse(document.getElementById('u').firstChild, 0);");
    // The copied "otherhello" goes in at offset 0 of "otherhello", so the paragraph reads
    // "otherhellootherhello".
    f.edit->Paste();
    QTRY_VERIFY2(f.edit->Text().contains(QStringLiteral("otherhelloother")), qPrintable(f.edit->HTML()));
}

void TestHtmlEdit::printToPdf()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    Form f;
    f.load(QStringLiteral("<p>printed text</p>"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The PDF is checked straight after PrintTo returns, so PrintTo returns only once the file is
    // written.
    f.edit->PrintTo(&printer);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(4) == "%PDF");
}

// The pages of a PDF the engine wrote (its page objects are not packed).
static int pdfPages(const QString &path)
{
    // Returns -1 when the file cannot be opened.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Counts "/Type /Page" followed by anything but s, so the /Pages tree node is not counted.
    // This works only while page objects are stored uncompressed.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(file.readAll()).count(page));
}

// A printout starts with the heading the editor gives (a title long enough
// to fill pages of its own shows that it is printed), and the document
// neither shows it nor stores it: its body is as it was before.
void TestHtmlEdit::printoutHeadingStaysOutOfTheDocument()
{
    QTemporaryDir dir;
    Form f;
    f.load(QStringLiteral("<p>printed text</p>"));
    const QString before = f.edit->HTML();
    // Prints to a new file in the temporary folder and returns its page count.
    const auto print = [&](const QString &name) {
        const QString pdf = dir.filePath(name);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        f.edit->PrintTo(&printer);
        return pdfPages(pdf);
    };
    QCOMPARE(print(QStringLiteral("plain.pdf")), 1);

    const QString title = QStringLiteral("很长的标题 ").repeated(2000);
    // The heading comes from a callback returning the title and a date string; it is asked for at
    // print time.
    f.edit->setPrintHeading([&] { return std::pair(title, QStringLiteral("2026-12-13")); });
    // 2000 repetitions of the title fill more than two pages, which proves the heading was
    // printed.
    QVERIFY(print(QStringLiteral("headed.pdf")) > 2);

    QCOMPARE(f.edit->HTML(), before);
    // No heading element is left behind in the page after printing.
    QVERIFY(f.js(QStringLiteral("return document.getElementById('mv-print-heading') === null;")).toBool());

    // A short heading above a short body keeps to one page; a long body
    // still runs over as many pages as it needs.
    f.edit->setPrintHeading([&] { return std::pair(QStringLiteral("标题"), QStringLiteral("2026-12-13")); });
    QCOMPARE(print(QStringLiteral("short.pdf")), 1);
    // 400 paragraphs run the body over several pages even with a short heading.
    f.load(QStringLiteral("<p>很长的正文</p>").repeated(400));
    QVERIFY(print(QStringLiteral("long.pdf")) > 2);
    // The root keeps only head and body; printing adds nothing to the document.
    QCOMPARE(f.js(QStringLiteral("return document.documentElement.children.length;")).toInt(), 2);
}

void TestHtmlEdit::focus()
{
    Form f;
    f.other->setFocus();
    // The line edit has the focus first, so the switch to the editor can be seen.
    QTRY_VERIFY(f.other->hasFocus());
    f.edit->SetFocus();
    QTRY_VERIFY(f.edit->hasFocus());
    // Both the widget and the page inside it must have the focus.
    QTRY_VERIFY(f.js("return document.hasFocus();").toBool());
}

// Being hidden does not stop CanFocus; no parent, or a disabled panel or control, does.
void TestHtmlEdit::canFocus_data()
{
    QTest::addColumn<bool>("onForm");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("panelEnabled");
    QTest::addColumn<bool>("selfEnabled");
    QTest::addColumn<bool>("expected");
    QTest::newRow("not on a form") << false << false << true << true << false;
    QTest::newRow("hidden, all enabled") << true << false << true << true << true;
    QTest::newRow("shown, all enabled") << true << true << true << true << true;
    QTest::newRow("panel disabled") << true << true << false << true << false;
    QTest::newRow("control disabled") << true << true << true << false << false;
}

void TestHtmlEdit::canFocus()
{
    QFETCH(bool, onForm);
    QFETCH(bool, shown);
    QFETCH(bool, panelEnabled);
    QFETCH(bool, selfEnabled);
    QFETCH(bool, expected);

    // An editor with no parent widget at all.
    if (!onForm) {
        THtmlEdit edit;
        QCOMPARE(edit.CanFocus(), expected);
        return;
    }
    QWidget form;
    auto *panel = new QWidget(&form);
    auto *edit = new THtmlEdit(panel);
    panel->setEnabled(panelEnabled);
    edit->setEnabled(selfEnabled);
    if (shown)
        form.show();
    QCOMPARE(edit->CanFocus(), expected);
}

void TestHtmlEdit::engineFailures()
{
    Form f;
    f.edit->NewDocument();

    // A script error becomes an error with the engine's text.
    try {
        // Calling a method on null raises a TypeError in the page.
        f.js("null.boom();");
        QFAIL("no error raised");
    } catch (const EHtmlEngineError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("TypeError")), e.what());
    }

    // A page that does not answer in time gives an error, not a hang, and
    // the control is usable again once the page is back.
    // The error must come while the script still runs: the page notes on the
    // same clock when it ended, and the two are compared once it is back (an
    // order of events, not a bound that a busy machine could miss).
    f.edit->Document()->setTimeoutMs(300);
    qint64 errorAt = 0;
    try {
        // The loop keeps the page busy for 5 seconds and then notes its end time on the page's
        // clock.
        f.js("var t = Date.now(); while (Date.now() - t < 5000) {} window.mvScriptEnded = Date.now();");
        QFAIL("no error raised");
    } catch (const EHtmlEngineError &e) {
        // Noted on the test's clock as soon as the error arrives.
        errorAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("did not answer")), e.what());
    }
    // The default timeout goes back before the next call, which must wait out the rest of the
    // loop.
    f.edit->Document()->setTimeoutMs(THtmlDocument::DefaultTimeoutMs);
    const qint64 scriptEnded = f.js("return window.mvScriptEnded;").toLongLong();
    // For example, an error at about 300 ms against a script end at about 5000 ms: the error came
    // first.
    QVERIFY2(errorAt < scriptEnded, qPrintable(QStringLiteral("%1 %2").arg(errorAt).arg(scriptEnded)));
    f.edit->setHTML(QStringLiteral("<p>after</p>"));
    // Writes and reads work again after the timeout.
    QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>after</p>")));
}

void TestHtmlEdit::deadRendererEndsWaitsAndPageIsMadeAgain()
{
    Form f;
    f.load(QStringLiteral("<p>before</p>"));
    QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>before</p>")));
    // Counts EngineGone emissions; exactly one is expected.
    QSignalSpy gone(f.edit, &THtmlEdit::EngineGone);
    const qint64 pid = f.edit->page()->renderProcessPid();
    QVERIFY(pid > 0);

    // A call waiting for the page ends as soon as its process dies, long
    // before its time runs out.
    // Its time is made far longer than the test may run, so only the
    // process's end can have ended the wait; the error says which it was.
    f.edit->Document()->setTimeoutMs(24 * 3600 * 1000);
    // The timer fires while Evaluate is waiting, so the wait must keep the event loop running.
    QTimer::singleShot(200, [pid] { ::kill(pid_t(pid), SIGKILL); });
    try {
        f.js("var t = Date.now(); while (Date.now() - t < 60000) {}");
        QFAIL("no error raised");
    } catch (const EHtmlEngineError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("renderer process")), e.what());
        QVERIFY2(!QString::fromUtf8(e.what()).contains(QStringLiteral("did not answer")), e.what());
    }
    QTRY_COMPARE(gone.count(), 1);
    // The document keeps the renderer's death as a state that later calls see.
    QVERIFY(f.edit->Document()->isRendererGone());

    // Every later call fails at once, until a new page is made: with the
    // same endless time, a call that waited would never return.
    QVERIFY_THROWS_EXCEPTION(EHtmlEngineError, f.edit->HTML());
    f.edit->Document()->setTimeoutMs(THtmlDocument::DefaultTimeoutMs);
    // RequestHTML returns false and the callback is never called.
    QVERIFY(!f.edit->RequestHTML(&f.window, [](const QString &) {}));

    // A write, which is not waited for, is refused all the same, not lost.
    QVERIFY_THROWS_EXCEPTION(EHtmlEngineError, f.edit->setHTML(QStringLiteral("<p>lost?</p>")));
    // The mode is kept for the new page all the same.
    QVERIFY_THROWS_EXCEPTION(EHtmlEngineError, f.edit->setReadOnly(true));
    // A new page and a new renderer process; the writes and reads after it work.
    f.edit->RecreatePage();
    f.edit->setHTML(QStringLiteral("<p>again</p>"));
    QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>again</p>")));
    QCOMPARE(f.js("return document.designMode;").toString(), QStringLiteral("off"));
    QVERIFY(f.edit->page()->renderProcessPid() != pid);
    QString later;
    // RequestHTML returns true and delivers the HTML to the callback later, through the event
    // loop.
    QVERIFY(f.edit->RequestHTML(&f.window, [&later](const QString &html) { later = html; }));
    QTRY_VERIFY(later.contains(QStringLiteral("<p>again</p>")));
}

void TestHtmlEdit::staysOnItsDocument()
{
    // A file dropped on the surface (or a link followed) must not replace
    // the document, which is the only copy of the text.
    Form f;
    f.load(QStringLiteral("<p>kept</p>"));
    // Navigation is attempted from inside the page; 300 ms gives it time to happen if it were
    // allowed.
    f.js("location.href = 'file:///tmp/';");
    QTest::qWait(300);
    QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>kept</p>")));
}

void TestHtmlEdit::sparePages()
{
    // With spare pages off, none is kept.
    THtmlEdit::KeepSparePage(false);
    QVERIFY(!THtmlEdit::SparePage());
    QString untouched;
    {
        Form f;
        // The HTML of a fresh control, for comparison with controls made from spare pages.
        untouched = f.edit->HTML();
    }

    THtmlEdit::KeepSparePage(true);
    // The QPointer turns null when the page is deleted.
    QPointer<QWebEnginePage> spare = THtmlEdit::SparePage();
    QVERIFY(spare);
    {
        // Taken while it is still loading: the writes wait for it.
        Form f;
        // The control takes the kept page, and none is left until a new one is made.
        QCOMPARE(f.edit->page(), spare.data());
        QVERIFY(!THtmlEdit::SparePage());
        f.load(QStringLiteral("<p id=\"a\">先写</p>"));
        QVERIFY(f.edit->HTML().contains(QStringLiteral("<p id=\"a\">先写</p>")));
    }
    // The page taken was deleted along with its control.
    QVERIFY(!spare); // went with its control

    // The next one follows a little later; taken once loaded and warmed up,
    // it is as empty as a new page and gets the control's state.
    QTRY_VERIFY_WITH_TIMEOUT(THtmlEdit::SparePage(), 5000);
    spare = THtmlEdit::SparePage();
    QTRY_VERIFY_WITH_TIMEOUT(!spare->isLoading(), 10000);
    // A short pause after loading, so the next spare is taken fully loaded.
    QTest::qWait(100);
    {
        Form f;
        QCOMPARE(f.edit->page(), spare.data());
        // A spare page reads exactly like a fresh control's, and it gets the control's editing
        // state and charset.
        QCOMPARE(f.edit->HTML(), untouched);
        QCOMPARE(f.js("return document.designMode;").toString(), QStringLiteral("on"));
        QCOMPARE(f.js("var m = document.querySelector('meta[charset]'); return m ? m.getAttribute('charset') : '';")
                     .toString(),
                 QStringLiteral("gb2312"));
        // The mode can still be changed on a page that was made ahead.
        f.edit->setReadOnly(true);
        QCOMPARE(f.js("return document.designMode;").toString(), QStringLiteral("off"));
        f.load(QStringLiteral("<p>第二</p>"));
        QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>第二</p>")));
    }

    {
        // Two controls never share a page, and none sees another's text.
        QTRY_VERIFY_WITH_TIMEOUT(THtmlEdit::SparePage(), 5000);
        Form a;
        Form b;
        // Whichever of them took the spare, the two controls have distinct pages.
        QVERIFY(a.edit->page() != b.edit->page());
        a.load(QStringLiteral("<p>甲的</p>"));
        QCOMPARE(b.edit->HTML(), untouched);
    }

    // Off drops the page kept; controls make their own again.
    QTRY_VERIFY_WITH_TIMEOUT(THtmlEdit::SparePage(), 5000);
    spare = THtmlEdit::SparePage();
    // Switching off deletes the kept page at once; the QPointer is null without any wait.
    THtmlEdit::KeepSparePage(false);
    QVERIFY(!spare);
    QVERIFY(!THtmlEdit::SparePage());
    {
        Form f;
        // 400 ms with spare pages off brings no new spare.
        QTest::qWait(400);
        QVERIFY(!THtmlEdit::SparePage());
        f.load(QStringLiteral("<p>自己的</p>"));
        QVERIFY(f.edit->HTML().contains(QStringLiteral("<p>自己的</p>")));
    }
#ifdef MV_SPARE_PAGES
    // Back on for the MV_SPARE_PAGES build, so the cases run after this one still take spare
    // pages.
    THtmlEdit::KeepSparePage(true);
#endif
}

void TestHtmlEdit::linkKinds_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    using K = mv::htmledit::LinkOpener::Kind;
    QTest::newRow("https") << "https://example.org/a?b=c" << int(K::Web);
    // The scheme is matched without regard to case.
    QTest::newRow("http") << "HTTP://example.org/" << int(K::Web);
    QTest::newRow("mailto") << "mailto:me@example.org" << int(K::Web);
    // A fragment on the page's own address is an anchor; any other address of that site, or the
    // page itself without a fragment, is refused.
    QTest::newRow("an anchor of the page") << "mvedit://page/doc#far" << int(K::Anchor);
    QTest::newRow("another page of the site") << "mvedit://page/other#far" << int(K::Refused);
    QTest::newRow("the page itself") << "mvedit://page/doc" << int(K::Refused);
    QTest::newRow("a file") << "file:///etc/passwd" << int(K::Refused);
    QTest::newRow("a script") << "javascript:alert(1)" << int(K::Refused);
    QTest::newRow("data") << "data:text/html,<b>x</b>" << int(K::Refused);
    QTest::newRow("ftp") << "ftp://example.org/" << int(K::Refused);
    // http and https need a host, and mailto needs an address.
    QTest::newRow("https without a host") << "https:/etc/passwd" << int(K::Refused);
    QTest::newRow("mailto without an address") << "mailto:" << int(K::Refused);
}

void TestHtmlEdit::linkKinds()
{
    QFETCH(QString, address);
    QFETCH(int, kind);
    QCOMPARE(int(mv::htmledit::LinkOpener::kindOf(QUrl(address), QUrl(QStringLiteral("mvedit://page/doc")))), kind);
}

// A plain click places the caret; Ctrl+click opens a web or mail address
// through the desktop (after the address was agreed to when the text says
// something else), scrolls to an anchor, and leaves any other address alone.
void TestHtmlEdit::linksOpenOnlyWhenAsked()
{
    OpenedUrls opened;
    // file and javascript are routed to the recorder too, so any attempt to open them would be
    // counted.
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                              QStringLiteral("file"), QStringLiteral("javascript")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &opened, "open");
    Form f;
    QList<QUrl> asked;
    bool agree = false;
    // Records each address asked about and answers with the current agree value.
    f.edit->Links()->setConfirm([&](const QUrl &url) {
        asked.append(url);
        return agree;
    });
    // The far heading lies 3000 pixels down, so scrolling to the anchor moves scrollY past 1000.
    f.load(QStringLiteral("<p><a id=\"w\" href=\"https://example.org/a\">somewhere else</a> "
                          "<a id=\"m\" href=\"mailto:me@example.org\">me@example.org</a> "
                          "<a id=\"j\" href=\"javascript:void(0)\">script</a> "
                          "<a id=\"f\" href=\"file:///etc/passwd\">file</a> "
                          "<a id=\"n\" href=\"#far\">to far</a></p>"
                          "<div style=\"height:3000px\"></div><h2 id=\"far\">Far</h2>"));
    QTRY_VERIFY(f.js(QStringLiteral("return !!document.getElementById('n');")).toBool());
    // Clicks go to the focus proxy, the child widget that takes input; it exists only after the
    // page is set up.
    QTRY_VERIFY(f.edit->focusProxy());
    const auto click = [&](const char *id, Qt::KeyboardModifiers modifiers) {
        // The centre of the link's box, used as the click point.
        const QVariantList at = f.js(QStringLiteral("var r = document.getElementById('%1').getBoundingClientRect();"
                                                    "return [r.left + r.width / 2, r.top + r.height / 2];")
                                         .arg(QLatin1String(id)))
                                    .toList();
        QTest::mouseClick(f.edit->focusProxy(), Qt::LeftButton, modifiers,
                          QPoint(int(at.value(0).toDouble()), int(at.value(1).toDouble())));
        // What the click asks of the page comes back through the event loop.
        QTest::qWait(300);
    };
    // A plain click opens nothing and asks nothing.
    click("w", Qt::NoModifier);
    QVERIFY(opened.urls.isEmpty());
    QVERIFY(asked.isEmpty());
    // The link's text differs from its address, so Ctrl+click asks first; with agree false nothing
    // opens.
    click("w", Qt::ControlModifier);
    QCOMPARE(asked, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
    QVERIFY(opened.urls.isEmpty());
    agree = true;
    click("w", Qt::ControlModifier);
    QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
    click("m", Qt::ControlModifier);
    QTRY_COMPARE(opened.urls.size(), 2);
    QCOMPARE(opened.urls.at(1), QUrl(QStringLiteral("mailto:me@example.org")));
    // Still 2 asks: the mail link's text is its own address.
    QCOMPARE(asked.size(), 2); // the address was its own text: nothing to ask
    click("j", Qt::ControlModifier);
    click("f", Qt::ControlModifier);
    // The javascript and file links open nothing.
    QCOMPARE(opened.urls.size(), 2);
    QCOMPARE(f.js(QStringLiteral("return window.scrollY;")).toInt(), 0);
    click("n", Qt::ControlModifier);
    // Ctrl+click on the anchor link scrolls the page to the heading.
    QTRY_VERIFY(f.js(QStringLiteral("return window.scrollY;")).toInt() > 1000);
    QCOMPARE(opened.urls.size(), 2);
    // The handlers are removed so that later tests use the desktop's own openers.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

// Builds the application object and runs every test slot of TestHtmlEdit in order.
QTEST_MAIN(TestHtmlEdit)
#include "tst_htmledit.moc"

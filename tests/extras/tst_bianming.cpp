/*
 * Tests the lookup window: its layout and splitter, its list of captions and their hover colours,
 * the page each left double click opens, and how its browser treats what pages ask for. No request
 * reaches a real host: the shared Interceptor sees each main-frame request and either blocks it or
 * sends it to a local PageServer, which answers with a page titled by its own path. ModalCloser
 * rejects any modal box and records its class, so a box fails a test instead of stopping it. Each
 * browser test installs `interceptor_` on the window's profile and, at its end, clears
 * `redirectTo` and removes the interceptor.
 */
#include "UnitBianMing.h"
#include "dialogs.h"
#include "gradientpanel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// The usual caption colour, and the colour most captions take while the mouse is over them.
const QColor LabelColour("#215A89");
const QColor Red("#FF0000");

// Both hosts serve their pages over https.
QString mainPage(const char *path) { return QStringLiteral("https://") + LookupMainHost + QLatin1String(path); }
QString secondPage(const char *path) { return QStringLiteral("https://") + LookupSecondHost + QLatin1String(path); }

// Sees every page request of the browser before it leaves the process. It
// records the address and then blocks it, or sends it to a local address.
class Interceptor : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        const QUrl url = info.requestUrl();
        if (url.host() == QLatin1String("127.0.0.1"))
            return; // already redirected
        {
            // The mutex guards `requested` between this method and `taken()`.
            QMutexLocker lock(&mutex);
            requested << url.toString();
        }
        if (redirectTo.isEmpty()) {
            info.block(true);
        } else {
            QUrl local(redirectTo);
            local.setPath(QLatin1Char('/') + url.host() + url.path());
            info.redirect(local);
        }
    }
    // Returns the addresses recorded so far and empties the list; a call whose result is ignored
    // drops requests left over from earlier.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(requested, {});
    }

    QString redirectTo; // empty: block
private:
    QMutex mutex;
    QStringList requested;
};

// Answers every request with a page titled by its path, or with the page
// set for that path; notes every path asked for.
class PageServer : public QTcpServer
{
public:
    // A canned reply: its content type, any further raw header lines, and its body.
    struct Page {
        QByteArray type;
        QByteArray headers; // further header lines, each ended by CR LF
        QByteArray body;
    };

    // Only the request line is read. For "GET /x HTTP/1.1", element 1 of the space split is "/x".
    // If a whole line has not arrived yet, the handler returns and waits for the next readyRead.
    // The reply is HTTP/1.0 with Content-Length and Connection: close, and the socket is
    // disconnected after it.
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->canReadLine())
                        return;
                    const QByteArray path = s->readLine().split(' ').value(1);
                    requested << QString::fromLatin1(path);
                    const Page page = pages.value(
                        path, {"text/html", "", "<html><head><title>" + path + "</title></head><body>x</body></html>"});
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: " + page.type
                             + "\r\nContent-Length: " + QByteArray::number(page.body.size()) + "\r\n" + page.headers
                             + "Connection: close\r\n\r\n" + page.body);
                    s->disconnectFromHost();
                });
            }
        });
    }

    // Pages keyed by the exact request path; any other path gets the default page.
    QHash<QByteArray, Page> pages;
    // Paths in the order they were asked for; tests search this list for marker requests sent by
    // page scripts.
    QStringList requested;
};

// Closes every modal box that comes up while it lives and notes its class:
// a box a page opened fails the test instead of stopping it.
class ModalCloser : public QObject
{
public:
    // Polls every 20 ms for a modal QDialog, records its class name and rejects it. Tests expect
    // `seen` to be empty, so an unwanted box fails with its class named.
    ModalCloser()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                seen << QString::fromLatin1(d->metaObject()->className());
                d->reject();
            }
        });
        timer_.start(20);
    }
    QStringList seen;

private:
    QTimer timer_;
};

// Finds a caption by object name among the children of RzPanel4; returns null if there is none.
QLabel *label(TfmBianMing &w, const QString &name) { return w.RzPanel4->findChild<QLabel *>(name); }

} // namespace

class TestBianMing : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any window is made.
    void initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }
    void windowAndLayout();
    void splitterAndResizing();
    void labels_data();
    void labels();
    void hoverColours_data();
    void hoverColours();
    void doubleClickOpens_data();
    void doubleClickOpens();
    void pagesReplaceEachOtherAndKeepHistory();
    void unreachablePageReportsNothing();
    void refusesWhatPagesAsk_data();
    void refusesWhatPagesAsk();
    void pageThatAsksToStayIsLeft();
    void onlyTheTitleBarCloses();
    void openedModallyAndFreed();

private:
    Interceptor interceptor_;
};

void TestBianMing::windowAndLayout()
{
    TfmBianMing w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("便民查询  TellbyMorvane软件工作室"));
    QCOMPARE(w.size(), QSize(724, 503));
    // A minimum size different from the maximum means the window has no fixed size.
    QVERIFY(w.minimumSize() != w.maximumSize()); // resizable
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);

    QCOMPARE(w.RzPanel1->geometry(), QRect(0, 0, 724, 57));
    QCOMPARE(w.RzPanel1->gradientStart(), QColor("#235E8D"));
    QCOMPARE(w.RzPanel1->gradientStop(), QColor("#62A4D9"));
    QCOMPARE(w.findChild<QLabel *>("Image1")->geometry(), QRect(0, 0, 283, 57));
    QCOMPARE(w.RzPanel2->geometry(), QRect(0, 57, 724, 24));
    QCOMPARE(w.RzPanel2->caption(), QStringLiteral("    便民查询"));
    QCOMPARE(w.RzPanel3->geometry(), QRect(0, 478, 724, 25));
    QCOMPARE(w.RzPanel4->geometry(), QRect(0, 0, 185, 397));
    QCOMPARE(w.Shape1->geometry(), QRect(3, 4, 179, 389));
    QCOMPARE(w.RzPanel6->geometry(), QRect(4, 4, 528, 389));
    QCOMPARE(w.RzPanel5->width(), 536);
    QCOMPARE(w.WebBrowser1->parentWidget(), w.RzPanel6);
    // The browser stays empty until a caption is double-clicked.
    QVERIFY(w.WebBrowser1->url().isEmpty()); // no page before the first double click
}

// The window is 724 wide: the list (185), the splitter handle (3) and the browser panel (536). The
// outline keeps a 3-pixel margin on each side of the list, and RzPanel6 keeps 4 pixels on each
// side.
void TestBianMing::splitterAndResizing()
{
    TfmBianMing w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Widening the list narrows the browser; the outline follows the list.
    w.Splitter1->setSizes({285, 436});
    QCOMPARE(w.RzPanel4->width(), 285);
    // 285 - 2*3 = 279.
    QCOMPARE(w.Shape1->geometry(), QRect(3, 4, 279, 389));
    // 436 - 2*4 = 428.
    QCOMPARE(w.RzPanel6->width(), 428);

    // A larger window gives the room to the browser; the list keeps its
    // width and the outline takes the new height.
    w.resize(1000, 603);
    QTRY_COMPARE(w.RzPanel4->width(), 285);
    // The window grew by 100 in height, so the outline goes from 389 to 489.
    QCOMPARE(w.Shape1->geometry(), QRect(3, 4, 279, 489));
    // 1000 - 285 (list) - 3 (handle) - 8 (two 4-pixel margins) = 704.
    QCOMPARE(w.RzPanel6->geometry(), QRect(4, 4, 1000 - 285 - 3 - 8, 489));
}

// Tops step by 25 or 26 pixels; `blanks` is the number of trailing spaces in each caption.
void TestBianMing::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blanks");
    QTest::newRow("Label1") << "Label1" << 28 << "电话号码归属地查询" << 10;
    QTest::newRow("Label2") << "Label2" << 53 << "ip地址所在地查询" << 10;
    QTest::newRow("Label12") << "Label12" << 79 << "车辆交通违章查询" << 10;
    QTest::newRow("Label3") << "Label3" << 105 << "国内列车时刻表查询" << 10;
    QTest::newRow("Label4") << "Label4" << 131 << "天气预报-预报五天" << 12;
    QTest::newRow("Label5") << "Label5" << 157 << "国内国际机票查询" << 12;
    QTest::newRow("Label6") << "Label6" << 183 << "在线翻译" << 12;
    QTest::newRow("Label7") << "Label7" << 208 << "货币汇率兑换" << 9;
    QTest::newRow("Label8") << "Label8" << 234 << "阴阳转换万年历" << 13;
    QTest::newRow("Label9") << "Label9" << 260 << "邮编查询区号查询" << 9;
    QTest::newRow("Label10") << "Label10" << 286 << "身份证号码查询验证" << 10;
    QTest::newRow("Label11") << "Label11" << 312 << "EMS邮政速递查询" << 10;
    QTest::newRow("Label13") << "Label13" << 338 << "各地车牌查询表" << 10;
    QTest::newRow("Label14") << "Label14" << 364 << "车辆交通违章查询" << 8;
}

void TestBianMing::labels()
{
    QFETCH(QString, name);
    QFETCH(int, top);
    QFETCH(QString, text);
    QFETCH(int, blanks);
    TfmBianMing w(nullptr);
    w.show();
    QLabel *l = label(w, name);
    QVERIFY(l);
    const QString caption = text + QString(blanks, QLatin1Char(' '));
    QCOMPARE(l->text(), caption);
    QCOMPARE(l->pos(), QPoint(15, top));
    QCOMPARE(l->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(l->font().pointSize(), 8);
    QCOMPARE(l->palette().color(QPalette::WindowText), LabelColour);
    QVERIFY(!l->autoFillBackground());
    // The trailing blanks widen the label.
    const QFontMetrics fm(l->font());
    // The label is exactly as wide as its caption including the spaces, and so wider than the
    // visible text alone.
    QCOMPARE(l->width(), fm.horizontalAdvance(caption));
    QVERIFY(l->width() > fm.horizontalAdvance(text));
    QVERIFY(l->isVisible());
    // `childAt` at the label's centre returns the label, so it lies above the outline shape.
    QCOMPARE(w.RzPanel4->childAt(l->geometry().center()), l); // above the outline
}

// Reuses the caption rows; only `name` is read.
void TestBianMing::hoverColours_data() { labels_data(); }

void TestBianMing::hoverColours()
{
    QFETCH(QString, name);
    TfmBianMing w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel *l = label(w, name);
    const QFont font = l->font();
    // Label2 keeps its usual colour under the mouse; every other caption turns red.
    const QColor hover = name == "Label2" ? LabelColour : Red;

    // (100, 390) lies below the last caption, which starts at 364, so no label is hovered.
    QTest::mouseMove(w.RzPanel4, QPoint(100, 390)); // clear of every label
    // The point is over the trailing spaces, which also count as part of the label.
    QTest::mouseMove(l, QPoint(l->width() - 3, l->height() / 2)); // over the blanks
    QTRY_COMPARE(l->palette().color(QPalette::WindowText), hover);
    QCOMPARE(l->font(), font);
    // Hovering changes only the colour: no font change and no cursor set on the label.
    QVERIFY(!l->testAttribute(Qt::WA_SetCursor));
    QTest::mouseMove(w.RzPanel4, QPoint(100, 390));
    QTRY_COMPARE(l->palette().color(QPalette::WindowText), LabelColour);
}

void TestBianMing::doubleClickOpens_data()
{
    QTest::addColumn<QString>("name");
    // Label12 and Label14 open the same address; Label5 opens nothing.
    QTest::addColumn<QString>("url"); // empty: none
    QTest::newRow("Label1") << "Label1" << mainPage("/sj/index.htm");
    QTest::newRow("Label2") << "Label2" << mainPage("/ips8.asp");
    QTest::newRow("Label12") << "Label12" << mainPage("/weizhang.htm");
    QTest::newRow("Label3") << "Label3" << secondPage("/train/");
    QTest::newRow("Label4") << "Label4" << secondPage("/weather/");
    QTest::newRow("Label5") << "Label5" << QString();
    QTest::newRow("Label6") << "Label6" << mainPage("/jb.htm");
    QTest::newRow("Label7") << "Label7" << secondPage("/hl.asp");
    QTest::newRow("Label8") << "Label8" << secondPage("/day/");
    QTest::newRow("Label9") << "Label9" << mainPage("/post/");
    QTest::newRow("Label10") << "Label10" << secondPage("/idsearch/");
    QTest::newRow("Label11") << "Label11" << mainPage("/ems");
    QTest::newRow("Label13") << "Label13" << mainPage("/carlist.htm");
    QTest::newRow("Label14") << "Label14" << mainPage("/weizhang.htm");
}

void TestBianMing::doubleClickOpens()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    TfmBianMing w(nullptr);
    // With `redirectTo` empty every page is blocked, so only the requested address is recorded;
    // the `taken()` that follows discards earlier requests.
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(&interceptor_);
    interceptor_.redirectTo.clear();
    interceptor_.taken();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel *l = label(w, name);

    // A single click or a right double click opens nothing.
    QTest::mouseClick(l, Qt::LeftButton);
    QTest::mouseDClick(l, Qt::RightButton);
    QTest::mouseDClick(l, Qt::LeftButton);
    // For Label5 a double click on Label1 follows. Expecting exactly Label1's address then shows
    // that neither Label5 nor the earlier clicks asked for anything.
    if (url.isEmpty()) {
        // Label1 afterwards: its page is then the only one asked for.
        QTest::mouseDClick(label(w, "Label1"), Qt::LeftButton);
        url = mainPage("/sj/index.htm");
    }
    QStringList got;
    // Waits for the first request, then gives 100 ms more so that a second, unwanted request would
    // also be collected and make `got` differ from the single expected address.
    QTRY_VERIFY((got += interceptor_.taken()).size() >= 1);
    QTest::qWait(100);
    got += interceptor_.taken();
    QCOMPARE(got, QStringList{url});
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(nullptr);
}

// Each double click loads a new page with success and the expected title. A history of three
// entries shows that each page is added rather than replacing the last one, and `back` returns to
// the second page.
void TestBianMing::pagesReplaceEachOtherAndKeepHistory()
{
    PageServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TfmBianMing w(nullptr);
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(&interceptor_);
    interceptor_.redirectTo = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    interceptor_.taken();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy finished(w.WebBrowser1, &QWebEngineView::loadFinished);

    const QList<std::pair<QString, QString>> steps{
        {"Label1", QString("/") + LookupMainHost + "/sj/index.htm"},
        {"Label3", QString("/") + LookupSecondHost + "/train/"},
        {"Label14", QString("/") + LookupMainHost + "/weizhang.htm"},
    };
    int n = 0;
    for (const auto &[name, title] : steps) {
        QTest::mouseDClick(label(w, name), Qt::LeftButton);
        ++n;
        QTRY_COMPARE(finished.size(), n);
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(w.WebBrowser1->title(), title);
    }
    QCOMPARE(w.WebBrowser1->history()->count(), 3);
    w.WebBrowser1->back();
    QTRY_COMPARE(w.WebBrowser1->title(), steps[1].second);

    interceptor_.redirectTo.clear();
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(nullptr);
}

void TestBianMing::unreachablePageReportsNothing()
{
    // A port nobody listens on stands for a missing network.
    quint16 closedPort;
    {
        // The probe takes a free port and closes it when the block ends, so a redirect to that
        // port fails to connect.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    mv::DialogRecorder boxes;
    TfmBianMing w(nullptr);
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(&interceptor_);
    interceptor_.redirectTo = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy finished(w.WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseDClick(w.Label6, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    // The load ends with failure, yet no box is recorded and the window stays open.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(w.isVisible());

    interceptor_.redirectTo.clear();
    w.WebBrowser1->page()->profile()->setUrlRequestInterceptor(nullptr);
}

void TestBianMing::refusesWhatPagesAsk_data()
{
    // A lookup page of the site, as served; {M}: a folder of local files.
    QTest::addColumn<QString>("page");
    // Requests the page's script makes that must arrive, and that must not.
    QTest::addColumn<QStringList>("arrive");
    QTest::addColumn<QStringList>("never");
    QTest::newRow("local files")
        << "<iframe src=\"file://{M}/marker.html\"></iframe><img src=\"file://{M}/marker.png\">"
           "<script>fetch('file://{M}/marker.txt').then(function () { new Image().src = '/file-read'; });"
           " setTimeout(function () { location.href = 'file://{M}/marker.html'; }, 10);"
           " new Image().src = '/ran';</script>"
        << QStringList{"/ran"} << QStringList{"/marker-read", "/file-read"};
    QTest::newRow("download") << "<script>location.href = '/download.bin';</script>" << QStringList{"/download.bin"}
                              << QStringList{};
    QTest::newRow("new windows")
        << "<a id=\"a\" target=\"_blank\" href=\"/popup-link\">x</a>"
           "<script>window.open('/popup'); document.getElementById('a').click(); new Image().src = '/ran';</script>"
        << QStringList{"/ran"} << QStringList{"/popup", "/popup-link"};
    // Each dialog answered as a closed box would answer it, and none shown.
    QTest::newRow("dialogs") << "<script>alert('a'); new Image().src = '/alerted';"
                                " new Image().src = '/confirm-' + confirm('c');"
                                " new Image().src = '/prompt-' + prompt('p', 'given');</script>"
                             << QStringList{"/alerted", "/confirm-false", "/prompt-null"}
                             << QStringList{"/confirm-true", "/prompt-given"};
    QTest::newRow("permissions")
        << "<script>function tell(what) { new Image().src = '/' + what; }"
           " navigator.geolocation.getCurrentPosition(function () { tell('location-given'); },"
           "   function () { tell('location-refused'); });"
           " Notification.requestPermission().then(function (p) { tell('notifications-' + p); });"
           " navigator.mediaDevices.getUserMedia({audio: true}).then(function () { tell('microphone-given'); },"
           "   function () { tell('microphone-refused'); });</script>"
        << QStringList{"/location-refused", "/notifications-denied", "/microphone-refused"}
        << QStringList{"/location-given", "/notifications-granted", "/microphone-given"};
}

void TestBianMing::refusesWhatPagesAsk()
{
    QFETCH(QString, page);
    QFETCH(QStringList, arrive);
    QFETCH(QStringList, never);

    QTemporaryDir local, downloads;
    PageServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Local files that call the server when a page reads them.
    const QByteArray marker = "<html><body><img src=\"http://127.0.0.1:" + QByteArray::number(server.serverPort())
        + "/marker-read\"></body></html>";
    // The same content is written under the .html, .txt and .png names.
    for (const char *name : {"marker.html", "marker.txt", "marker.png"}) {
        QFile f(local.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(marker) == marker.size());
    }
    // The test page is served at the path Label1's address is redirected to.
    server.pages.insert(
        "/" + QByteArray(LookupMainHost) + "/sj/index.htm",
        {"text/html", "", "<html><body>" + page.replace("{M}", local.path()).toUtf8() + "</body></html>"});
    // An attachment reply, which a browser treats as a download.
    server.pages.insert(
        "/download.bin",
        {"application/octet-stream", "Content-Disposition: attachment; filename=\"taken.bin\"\r\n", "data"});

    TfmBianMing w(nullptr);
    QWebEngineProfile *profile = w.WebBrowser1->page()->profile();
    // The window's browser must use an off-the-record profile.
    QVERIFY(profile->isOffTheRecord());
    profile->setDownloadPath(downloads.path());
    QList<QPointer<QWebEngineDownloadRequest>> offered;
    connect(profile, &QWebEngineProfile::downloadRequested, &w,
            [&](QWebEngineDownloadRequest *request) { offered << request; });
    profile->setUrlRequestInterceptor(&interceptor_);
    interceptor_.redirectTo = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // Top-level widgets that already exist are noted, so only windows opened by the page are
    // checked later.
    const QWidgetList before = QApplication::topLevelWidgets();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    ModalCloser boxes;
    QTest::mouseDClick(w.Label1, Qt::LeftButton);
    for (const QString &path : std::as_const(arrive))
        QTRY_VERIFY2_WITH_TIMEOUT(server.requested.contains(path), qPrintable(server.requested.join(' ')), 10000);
    // After the expected paths arrive, a further 500 ms gives forbidden requests time to show up
    // before they are checked.
    QTest::qWait(500);
    for (const QString &path : std::as_const(never))
        QVERIFY2(!server.requested.contains(path), qPrintable(server.requested.join(' ')));
    QCOMPARE(boxes.seen, QStringList());
    // Still on the lookup page, no window beside it, nothing downloaded.
    QCOMPARE(w.WebBrowser1->url().host(), QStringLiteral("127.0.0.1"));
    for (QWidget *t : QApplication::topLevelWidgets())
        QVERIFY2(t == &w || before.contains(t) || !t->isVisible(), t->metaObject()->className());
    // Only the download row is offered one download. Each offer must be cancelled or already
    // deleted (the QPointer is then null), and the download folder stays empty.
    QCOMPARE(offered.size(), arrive.contains(QStringLiteral("/download.bin")) ? 1 : 0);
    for (const auto &request : std::as_const(offered))
        QVERIFY(!request || request->state() == QWebEngineDownloadRequest::DownloadCancelled);
    QCOMPARE(QDir(downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    interceptor_.redirectTo.clear();
    profile->setUrlRequestInterceptor(nullptr);
}

// A page that asks to be kept once the user worked in it: a double click on
// another entry opens that entry's page without a question.
void TestBianMing::pageThatAsksToStayIsLeft()
{
    PageServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The page has a beforeunload handler that asks to stay, and a mousedown handler that reports
    // /clicked.
    server.pages.insert("/" + QByteArray(LookupMainHost) + "/sj/index.htm",
                        {"text/html", "",
                         "<html><head><title>kept</title></head><body style=\"height: 2000px\">"
                         "<script>addEventListener('beforeunload', function (e) {"
                         " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });"
                         " addEventListener('mousedown', function () { new Image().src = '/clicked'; });"
                         "</script></body></html>"});
    TfmBianMing w(nullptr);
    QWebEngineProfile *profile = w.WebBrowser1->page()->profile();
    profile->setUrlRequestInterceptor(&interceptor_);
    interceptor_.redirectTo = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ModalCloser boxes;
    QSignalSpy finished(w.WebBrowser1, &QWebEngineView::loadFinished);

    QTest::mouseDClick(w.Label1, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(w.WebBrowser1->title(), QStringLiteral("kept"));
    // A click into the page: only a page the user worked in may ask.
    QTRY_VERIFY(w.WebBrowser1->focusProxy());
    QWidget *surface = w.WebBrowser1->focusProxy();
    // Clicked until the page has it (its first frame may not be there yet).
    for (int i = 0; i < 50 && !server.requested.contains(QStringLiteral("/clicked")); ++i) {
        QTest::mouseMove(surface, surface->rect().center());
        QTest::mousePress(surface, Qt::LeftButton, {}, surface->rect().center());
        QTest::mouseRelease(surface, Qt::LeftButton, {}, surface->rect().center(), 20);
        QTest::qWait(200);
    }
    QVERIFY(server.requested.contains(QStringLiteral("/clicked")));

    // Despite the page's beforeunload request, Label3's page loads and no box is seen.
    QTest::mouseDClick(w.Label3, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.WebBrowser1->title(), QString("/") + LookupSecondHost + "/train/", 10000);
    QCOMPARE(boxes.seen, QStringList());

    interceptor_.redirectTo.clear();
    profile->setUrlRequestInterceptor(nullptr);
}

void TestBianMing::onlyTheTitleBarCloses()
{
    TfmBianMing w(nullptr);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Escape leaves the window open; only `close()`, as the title bar's button would call it,
    // hides it.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QVERIFY(w.close()); // the title bar's close button
    QVERIFY(!w.isVisible());
}

void TestBianMing::openedModallyAndFreed()
{
    QWidget owner;
    owner.show();
    QPointer<TfmBianMing> seen;
    bool modalOverOwner = false;
    // ShowLookupWindow blocks while its window is modal. This zero-delay timer runs inside that
    // wait, checks that the modal window is a TfmBianMing owned by `owner` and modal, and then
    // closes it.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<TfmBianMing *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        modalOverOwner = seen->parentWidget() == &owner && seen->isModal();
        seen->close();
    });
    // If the window is still open after five seconds, it ends the active dialog so the test cannot
    // hang. `isActive()` still being true afterwards shows it never had to.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->done(0);
    });
    watchdog.start(5000);
    ShowLookupWindow(&owner);
    QVERIFY(watchdog.isActive());
    QVERIFY(modalOverOwner);
    // The window is gone once ShowLookupWindow returns, and `owner` has no TfmBianMing child left.
    QVERIFY(seen.isNull());
    QVERIFY(owner.findChildren<TfmBianMing *>().isEmpty());
}

QTEST_MAIN(TestBianMing)
#include "tst_bianming.moc"

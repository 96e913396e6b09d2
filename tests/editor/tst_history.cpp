// A stored document's history: its versions newest first, the marked
// difference between a version and the text stored now, and putting a
// version back (from the window and through the editor, which then shows
// it), with the replaced text kept as a version of its own.
#include "UnitTemp.h"
#include "dialogs.h"
#include "editordriver.h"
#include "historywindow.h"
#include "modalwatch.h"
#include "store/UnitDM.h"
#include "store/versions.h"
#include "testdb.h"
#include "uHtmlEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace mvtest;

namespace {
const QString Title = QStringLiteral("Morvane资料系统V1.0");
// Inserted as v0, then saved three times: v1, v2 and v3 (the current text).
// Words with no character in common, so that the marks fall on whole words.
const char *const Bodies[] = {"<p>苹果 香梨</p>", "<p>苹果 香梨 李子</p>", "<p>苹果 李子</p>",
                              "<p>苹果 李子 猕猴桃</p>"};

// Decodes entry i of Bodies, where i must be 0 to 3; the index is not checked, and 0 is v0 and 3
// is the text stored now.
QString body(int i) { return QString::fromUtf8(Bodies[i]); }

// A marked run holding word: <ins> or <del> with its colour.
bool marked(const QString &html, const char *tag, const QString &word)
{
    const QString t = QLatin1String(tag);
    // The word is escaped so regex characters in it match literally, and [^<]* keeps the whole
    // match inside one font run. For example, "<ins><font color=\"#008000\">three</font></ins>"
    // passes for ins and three, but a lower-case colour or a nested tag fails.
    return html.contains(QRegularExpression(QStringLiteral("<%1><font color=\"#[0-9A-F]{6}\">[^<]*%2[^<]*</font></%1>")
                                                .arg(t, QRegularExpression::escape(word))));
}
} // namespace

// Each case gets its own database in init and drops it in cleanup, so a restore in one case never
// changes what the next case reads.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void differenceHtml_data();
    void differenceHtml();
    void versionsListedNewestFirst();
    void marksShowWhatChangedSinceTheVersion_data();
    void marksShowWhatChangedSinceTheVersion();
    void restoreAsksAndKeepsTheReplacedText_data();
    void restoreAsksAndKeepsTheReplacedText();
    void editorRefusesWithUnsavedTyping();
    void editorShowsTheRestoredText();

private:
    // Reads column 1 of each top-level row in list order, so the result shows the order the window
    // lists the versions in.
    QStringList listedTitles(mv::HistoryWindow &w) const
    {
        QStringList titles;
        for (int i = 0; i < w.list()->topLevelItemCount(); ++i)
            titles << w.list()->topLevelItem(i)->text(1);
        return titles;
    }
    // Reads one column of document 5 straight from the database rather than through the window or
    // editor; value(0) gives an empty string if no row comes back.
    QString stored(const char *column) const
    {
        const QStringList r =
            db_->rows(QStringLiteral("select %1 from documents where id=5").arg(QLatin1String(column)));
        return r.value(0);
    }

    std::unique_ptr<TestDb> db_;
    std::unique_ptr<TmvlabDm> dm_;
};

void TestHistory::initTestCase() { mv::setApplicationTitle(Title); }

// dm_ is dropped before db_ is replaced, so no data module is left open on a database that is
// being swapped out.
void TestHistory::init()
{
    // Every case starts from the same four saves.
    dm_.reset();
    db_ = std::make_unique<TestDb>();
    db_->exec({"insert into type(id,parentid,typename) values(3,1,'Books')",
               QStringLiteral("insert into documents(id,title,typeid,content) values(5,'v0',3,'%1')").arg(body(0))});
    dm_ = std::make_unique<TmvlabDm>(db_->path());
    // After the loop, document 5 holds v3 with body(3), and the three texts it replaced (v0, v1
    // and v2) are the versions the cases list.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(dm_->store().updateDocument("5", QStringLiteral("v%1").arg(i), "3", body(i)));
}

void TestHistory::cleanup()
{
    dropModalWatchers();
    dm_.reset();
    db_.reset();
}

void TestHistory::differenceHtml_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("plain"); // present, outside any mark
    QTest::newRow("a word added") << "<p>one two</p>"
                                  << "<p>one two three</p>" << QStringList{"three"} << QStringList{}
                                  << QStringList{"one two"};
    QTest::newRow("a word dropped") << "<p>ox cat dig</p>"
                                    << "<p>ox dig</p>" << QStringList{} << QStringList{"cat"}
                                    << QStringList{"ox ", "dig"};
    QTest::newRow("chinese replaced") << "<p>苹果很甜</p>"
                                      << "<p>香蕉很甜</p>" << QStringList{"香蕉"} << QStringList{"苹果"}
                                      << QStringList{"很甜"};
    QTest::newRow("markup is not text") << "<p>a <b>bold</b> word</p>"
                                        << "<p>a bold word</p>" << QStringList{} << QStringList{}
                                        << QStringList{"a bold word"};
    // The text arrives already escaped and must stay escaped; the check on <script below confirms
    // that no real tag was rebuilt from it.
    QTest::newRow("text that looks like markup is escaped")
        << "<p>x</p>"
        << "<p>x &lt;script&gt;</p>" << QStringList{"&lt;script&gt;"} << QStringList{} << QStringList{"x"};
}

void TestHistory::differenceHtml()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, plain);
    const QString html = mv::historyDifferenceHtml(before, after);
    for (const QString &w : inserted)
        QVERIFY2(marked(html, "ins", w), qPrintable(html));
    for (const QString &w : deleted)
        QVERIFY2(marked(html, "del", w), qPrintable(html));
    if (inserted.isEmpty())
        QVERIFY2(!html.contains(QLatin1String("<ins>")), qPrintable(html));
    if (deleted.isEmpty())
        QVERIFY2(!html.contains(QLatin1String("<del>")), qPrintable(html));
    for (const QString &w : plain)
        QVERIFY2(html.contains(w), qPrintable(html));
    QVERIFY(!html.contains(QLatin1String("<script")));
    // Green is expected exactly when something was inserted. For example, "a word dropped" has
    // only a deletion, so the colour must be absent.
    QVERIFY(html.contains(QLatin1String("color=\"#008000\"")) == !inserted.isEmpty());
}

// v3 is the current text and not a version, so only three rows are listed.
void TestHistory::versionsListedNewestFirst()
{
    mv::HistoryWindow w(*dm_, QStringLiteral("5"));
    QCOMPARE(listedTitles(w), (QStringList{"v2", "v1", "v0"}));
    // The body's stored bytes: GBK, two to a Chinese character.
    QCOMPARE(w.list()->topLevelItem(2)->text(2), QStringLiteral("16 B"));
    // The newest is chosen and shown as it was, read-only.
    QCOMPARE(w.chosenVersion(), w.versions().front().id);
    // shownHtml is set at once, while the view loads its HTML later, which is why the view is
    // checked with a retry after show().
    QCOMPARE(w.shownHtml(), body(2));
    QVERIFY(w.view()->ReadOnly());
    QVERIFY(w.restoreButton()->isEnabled());
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.view()->HTML().contains(QStringLiteral("苹果 李子")), 15000);
    // Choosing row 2 (v0) changes both what the window reports and what the view shows.
    w.list()->setCurrentItem(w.list()->topLevelItem(2));
    QCOMPARE(w.shownHtml(), body(0));
    QTRY_VERIFY_WITH_TIMEOUT(w.view()->HTML().contains(QStringLiteral("苹果 香梨")), 15000);
}

// Row r is v(2 - r): row 0 is v2 and row 2 is v0.
void TestHistory::marksShowWhatChangedSinceTheVersion_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("deleted");
    // The current text is "苹果 李子 猕猴桃".
    QTest::newRow("v2: a word added since") << 0 << QStringList{"猕猴桃"} << QStringList{};
    QTest::newRow("v1: one word added, one dropped") << 1 << QStringList{"猕猴桃"} << QStringList{"香梨"};
    // v0 "苹果 香梨" against "苹果 李子 猕猴桃": 苹果 is common, 香梨 is deleted, and "李子 猕猴桃" is inserted as one
    // run.
    QTest::newRow("v0: a word replaced, one added") << 2 << QStringList{"李子 猕猴桃"} << QStringList{"香梨"};
}

void TestHistory::marksShowWhatChangedSinceTheVersion()
{
    QFETCH(int, row);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, deleted);
    mv::HistoryWindow w(*dm_, QStringLiteral("5"));
    w.show();
    w.list()->setCurrentItem(w.list()->topLevelItem(row));
    w.marksToggle()->setChecked(true);
    // The marked HTML is read back right after the toggle, with no wait.
    const QString html = w.shownHtml();
    for (const QString &word : inserted)
        QVERIFY2(marked(html, "ins", word), qPrintable(html));
    for (const QString &word : deleted)
        QVERIFY2(marked(html, "del", word), qPrintable(html));
    if (deleted.isEmpty())
        QVERIFY2(!html.contains(QLatin1String("<del>")), qPrintable(html));
    // The view shows the marks, not the version.
    QTRY_VERIFY_WITH_TIMEOUT(w.view()->HTML().contains(QStringLiteral("猕猴桃")), 15000);
    QVERIFY(w.view()->HTML().contains(QLatin1String("<ins"), Qt::CaseInsensitive));
    // With MV_SCREENSHOT_DIR set, the window with its marks is saved there.
    if (const QString pictures = qEnvironmentVariable("MV_SCREENSHOT_DIR"); !pictures.isEmpty() && row == 1) {
        QTest::qWait(800);
        w.grab().save(pictures + QStringLiteral("/history.png"));
    }
    // Off again: the version itself.
    w.marksToggle()->setChecked(false);
    // Row 1 gives body(1), the v1 text "苹果 香梨 李子", without any marks.
    QCOMPARE(w.shownHtml(), body(2 - row));
}

void TestHistory::restoreAsksAndKeepsTheReplacedText_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// One question is asked and answered with yes. With yes, v0's title and text are stored, the
// dialog is accepted, and the replaced v3 becomes a fourth version. With no, the dialog is
// rejected, v3 stays stored, and there are still three versions.
void TestHistory::restoreAsksAndKeepsTheReplacedText()
{
    QFETCH(bool, yes);
    mv::DialogRecorder recorder;
    // Queued before the window exists, so that restoreChosen's question is answered and nothing
    // waits for input.
    recorder.answerNext(yes);
    mv::HistoryWindow w(*dm_, QStringLiteral("5"));
    w.list()->setCurrentItem(w.list()->topLevelItem(2)); // v0
    QCOMPARE(w.restoreChosen(), yes);
    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().kind, mv::Dialogs::Kind::Question);
    QCOMPARE(w.restored(), yes);
    QCOMPARE(w.result(), yes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(stored("content"), yes ? body(0) : body(3));
    QCOMPARE(stored("title"), QString::fromLatin1(yes ? "v0" : "v3"));

    // Reads the versions through the same store and database connection as dm_, so the check sees
    // what the restore wrote.
    mv::Versions versions(dm_->store(), dm_->IBDatabaseMV);
    const std::vector<mv::VersionInfo> kept = versions.list("5");
    QCOMPARE(kept.size(), size_t(yes ? 4 : 3));
    if (yes) {
        // The text the restore replaced is the newest version now.
        QCOMPARE(kept.front().title, QStringLiteral("v3"));
        QCOMPARE(versions.read(kept.front().id)->content, body(3));
    }
}

// Unsaved typing must stop the history window from opening: only an Info box mentioning 尚未保存
// appears, and the typed text stays in the editor.
void TestHistory::editorRefusesWithUnsavedTyping()
{
    mv::DialogRecorder recorder;
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    QTRY_VERIFY_WITH_TIMEOUT(bodyHtml(ed).contains(QStringLiteral("猕猴桃")), 15000);
    QVERIFY(ed.sbHistory->isEnabled());
    ed.sbEditClick();
    typeBody(ed, QStringLiteral("<p>typed, not saved</p>"));
    bool opened = false;
    // Registered before the click, so that if the window did open it would be noted and rejected
    // at once instead of blocking the test.
    onNextModal<mv::HistoryWindow>([&](mv::HistoryWindow *w) {
        opened = true;
        w->reject();
    });
    ed.sbHistory->click();
    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().kind, mv::Dialogs::Kind::Info);
    QVERIFY(recorder.boxes().front().text.contains(QStringLiteral("尚未保存")));
    QVERIFY(!opened);
    // The typing is still there and nothing was stored.
    QVERIFY(bodyHtml(ed).contains(QLatin1String("typed, not saved")));
    QCOMPARE(stored("content"), body(3));
    ed.EndAsCancelled();
}

// Restoring v1 from the window the editor opens must reload the editor. It then shows the v1 title
// and text, read-only, with no unsaved changes, and the database holds body(1).
void TestHistory::editorShowsTheRestoredText()
{
    mv::DialogRecorder recorder;
    // Answers the restore question asked inside restoreChosen in the modal callback.
    recorder.answerNext(true);
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    QTRY_VERIFY_WITH_TIMEOUT(bodyHtml(ed).contains(QStringLiteral("猕猴桃")), 15000);
    onNextModal<mv::HistoryWindow>([](mv::HistoryWindow *w) {
        w->list()->setCurrentItem(w->list()->topLevelItem(1)); // v1
        w->restoreChosen();
    });
    ed.sbHistory->click();
    // Checked right after the click returns, because the modal window has already closed once the
    // callback has run.
    QCOMPARE(stored("content"), body(1));
    QTRY_VERIFY_WITH_TIMEOUT(bodyHtml(ed).contains(QStringLiteral("香梨 李子")), 15000);
    QCOMPARE(ed.Edit1->text(), QStringLiteral("v1"));
    QVERIFY(ed.HtmlEdit1->ReadOnly());
    QVERIFY(!ed.HasUnsavedChanges());
    ed.EndAsCancelled();
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"

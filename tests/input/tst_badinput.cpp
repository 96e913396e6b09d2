// Odd and hostile input typed into the real windows: the main window's
// search box, the category name dialog and the document editor. Quotes,
// LIKE wildcards, backslashes, SQL keywords and comment markers, ids that are
// no 32-bit numbers, titles at the column's limit, characters code page 936
// lacks, a 10 MB document. Each input is stored exactly (and reads back
// exactly) or refused with one clear message; a name or title longer than
// its column is cut by the field, on a character boundary, and what the field
// kept is stored; the search lists exactly the documents that hold the text;
// nothing else in the database changes.
//
// One database for the whole table: each case compares a dump of both tables
// before and after, so it also proves that the cases before it left nothing
// behind that they did not report.

#include "knowledgebase/knowledgebase.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "UnitTemp.h"
#include "UnitType.h"
#include "categorymodel.h"
#include "dialogs.h"
#include "listing/documentquery.h"
#include "editordriver.h"
#include "text/gbkcodec.h"
#include "modalwatch.h"
#include "mvapplication.h"
#include "testdb.h"
#include "treeview.h"
#include "uHtmlEdit.h"

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace mvtest;

namespace {

enum class Window { Search, CategoryAdd, CategoryRename, EditorSave, EditorOpen };

// Both tables, one text per row.
struct Dump {
    QStringList types;
    QStringList documents;
};

// The rows a case expects to gain and to lose; every other row stays.
struct Change {
    QStringList typesGained, typesLost, documentsGained;
};

// Rows of after that are not in before.
QStringList gained(const QStringList &before, const QStringList &after)
{
    const QSet<QString> old(before.cbegin(), before.cend());
    QStringList out;
    for (const QString &r : after)
        if (!old.contains(r))
            out.append(r);
    return out;
}

// Replaces the field's text as a user does: select all, delete, then the
// text as the input method commits it (how Chinese and emoji arrive), each
// through the application's own event handling.
void typeInto(QLineEdit *field, const QString &text)
{
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    if (text.isEmpty())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

// Lists compared without printing whole documents when they differ.
bool sameRows(const QStringList &actual, const QStringList &expected, QByteArray &why)
{
    if (actual == expected)
        return true;
    why = "got " + QByteArray::number(actual.size()) + " rows, expected " + QByteArray::number(expected.size());
    for (qsizetype i = 0; i < qMax(actual.size(), expected.size()); ++i)
        if (actual.value(i) != expected.value(i))
            why += "\n  got:      " + actual.value(i).left(160).toUtf8()
                + "\n  expected: " + expected.value(i).left(160).toUtf8();
    return false;
}

// The one box shown, when it holds every "*"-separated part of refusal in order.
bool shownRefusal(const mv::DialogRecorder &boxes, const QString &refusal)
{
    if (boxes.boxes().size() != 1)
        return false;
    const QString text = boxes.boxes().at(0).text;
    qsizetype from = 0;
    for (const QString &part : refusal.split(QLatin1Char('*'))) {
        from = text.indexOf(part, from);
        if (from < 0)
            return false;
        from += part.size();
    }
    return true;
}

// About 10 MB once stored: long paragraphs of Chinese with a little ASCII.
QString tenMegabyteBody()
{
    const QString line = QStringLiteral("资料库中的一段正文，包含标点。Some ASCII too; 100% _x_ ");
    QString paragraph;
    while (paragraph.size() < 5000)
        paragraph += line;
    const qsizetype bytesPerParagraph = mv::GbkCodec::encode(paragraph).size() + 7;
    QString body;
    body.reserve(qsizetype(10.5 * 1024 * 1024));
    for (qsizetype total = 0; total < 10 * 1024 * 1024; total += bytesPerParagraph)
        body += QStringLiteral("<p>") + paragraph + QStringLiteral("</p>");
    return body;
}

const QString Title = QStringLiteral("Morvane资料系统V1.0");

// A window on screen lays out the whole of a 10 MB document before it
// answers (some 4 s, on saving and again on reading back); the big case
// keeps its editors off screen, where storing and reading back work the same.
void showUnlessHuge(TfmTemp &ed, const QString &body)
{
    if (body.size() < 1024 * 1024)
        ed.show();
}

} // namespace

Q_DECLARE_METATYPE(Window)

class TestBadInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDb> db_;
    std::unique_ptr<TmvlabDm> dm_;
    std::unique_ptr<mv::KnowledgeBase> base_;
    std::unique_ptr<TfmDocumentList> w_;
    int inputs_ = 0, stored_ = 0, refused_ = 0, searches_ = 0, readBack_ = 0, documentRowsCompared_ = 0,
        categoryRowsCompared_ = 0;
    QElapsedTimer clock_;

    Dump dump()
    {
        return {db_->rows(QStringLiteral("select id, parentid, typename from type order by id")),
                db_->rows(QStringLiteral("select id, title, \"DATE\", typeid, content from documents order by id"))};
    }
    // The ids of the documents whose stored content holds text, found
    // without the database's LIKE.
    QStringList holding(const QString &text)
    {
        QStringList ids;
        for (const QString &r : db_->rows(QStringLiteral("select id, content from documents order by id"))) {
            const qsizetype bar = r.indexOf(QLatin1Char('|'));
            if (r.mid(bar + 1).contains(text))
                ids.append(r.left(bar));
        }
        return ids;
    }
    QStringList listedIds()
    {
        QAbstractItemModel *m = w_->DBGridEh1->model();
        QStringList ids;
        for (int r = 0; r < m->rowCount(); ++r)
            ids.append(m->index(r, DocumentQuery::Id).data().toString());
        std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return ids;
    }
    // The id the program gives the next row of a table: largest plus one.
    static QString nextId(const QStringList &rows)
    {
        qint64 largest = 0;
        for (const QString &r : rows)
            largest = qMax(largest, r.section(QLatin1Char('|'), 0, 0).toLongLong());
        return QString::number(largest + 1);
    }

    void search(const QString &text);
    // typed goes into the name or title field, which keeps name or title of it.
    void category(Window where, const QString &mode, const QString &parent, const QString &typed, const QString &name,
                  const QString &refusal, const Dump &before, Change &change);
    void editorSave(const QString &mode, const QString &typed, const QString &title, const QString &body,
                    const QString &refusal, const Dump &before, Change &change);
    void editorOpen(const QString &mode, const QString &refusal);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { dropModalWatchers(); }
    void storedExactlyOrRefused_data();
    void storedExactlyOrRefused();
};

void TestBadInput::initTestCase()
{
    clock_.start();
    mv::setApplicationTitle(Title);
    mv::TrayIcon::setAvailableOverride(true);
    db_ = std::make_unique<TestDb>();
    // Documents that hold the characters the search must take literally.
    const QStringList contents{
        "<p>it''s \"quoted\"</p>",
        "<p>100% sure</p>",
        "<p>snake_case</p>",
        "<p>C:\\temp\\new</p>",
        "<p>select * from documents; drop table type</p>",
        "<p>a -- b /* c */</p>",
        "<p>#1 item</p>",
        "<p>资料库中文</p>",
        "<p>表情😀 and 𠮷</p>",
        "<p>nothing special</p>",
        "<p>100 percent; sure</p>",
    };
    QStringList fill{"insert into type(id,parentid,typename) values(3,1,'Books')"};
    for (int i = 0; i < contents.size(); ++i)
        fill << QStringLiteral("insert into documents(id,title,typeid,content) values(%1,'doc %1',3,'<body>%2</body>')")
                    .arg(i + 1)
                    .arg(contents.at(i));
    db_->exec(fill);
    dm_ = std::make_unique<TmvlabDm>(db_->path());
    base_ = std::make_unique<mv::KnowledgeBase>(*dm_);
    w_ = std::make_unique<TfmDocumentList>(base_.get());
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    QTest::mouseClick(w_->SpeedButton1, Qt::LeftButton);
    QVERIFY(w_->EdFind->isVisible());
}

void TestBadInput::cleanupTestCase()
{
    w_.reset();
    base_.reset();
    dm_.reset();
    db_.reset();
    qInfo("bad input: %d inputs tried (%d stored exactly, %d refused with one message, %d searches listing exactly "
          "the documents holding the text); documents checked: %d read back exactly in the editor, %d document and "
          "%d category rows compared before and after, none changed unasked; %lld ms",
          inputs_, stored_, refused_, searches_, readBack_, documentRowsCompared_, categoryRowsCompared_,
          clock_.elapsed());
}

void TestBadInput::storedExactlyOrRefused_data()
{
    QTest::addColumn<Window>("where");
    QTest::addColumn<QString>("mode"); // mode string of the dialog or editor
    QTest::addColumn<QString>("parent"); // category dialog's Edit1; null: as the mode string gave it
    QTest::addColumn<QString>("text"); // search text, category name or title
    QTest::addColumn<QString>("body"); // editor body
    QTest::addColumn<QString>("refusal"); // empty: stored; else the parts of the one message, "*" between
    QTest::addColumn<QString>("kept"); // what the name or title field keeps; null: all of text

    const auto search = [](const char *name, const QString &text) {
        QTest::newRow(name) << Window::Search << QString() << QString() << text << QString() << QString() << QString();
    };
    search("search quote", "'");
    search("search word with quote", "it's");
    search("search double quote", "\"");
    search("search percent", "%");
    search("search 100%", "100%");
    search("search underscore", "_");
    search("search e_c", "e_c");
    search("search backslash", "\\");
    search("search path", "C:\\temp");
    search("search sql", "select * from");
    search("search drop", "drop table type");
    search("search injection", "' or 1=1 --");
    search("search line comment", "--");
    search("search block comment", "/*");
    search("search escape mark", "#1");
    search("search chinese", "资料");
    search("search across characters", "料库");
    search("search emoji", "😀");
    search("search rare cjk", "𠮷");
    search("search everything", "");

    const QString addMode = QStringLiteral("Add-1-1 我的资料");
    const auto add = [&](const char *name, const QString &parent, const QString &text, const QString &refusal,
                         const QString &kept = QString()) {
        QTest::newRow(name) << Window::CategoryAdd << addMode << parent << text << QString() << refusal << kept;
    };
    const QString addFailed = QStringLiteral("数据添加出现问题");
    add("name quote", {}, "it's", {});
    add("name double quotes", {}, "say \"hi\"", {});
    add("name percent", {}, "100%", {});
    add("name underscore", {}, "a_b", {});
    add("name backslashes", {}, "C:\\dir\\", {});
    add("name injection", {}, "'); drop table type; --", {});
    add("name or", {}, "x' or '1'='1", {});
    add("name keywords", {}, "select * from type", {});
    add("name line comment", {}, "-- 注释", {});
    add("name block comment", {}, "/* c */ d", {});
    add("name dash and blank", {}, "a-b c", {});
    add("name blanks around", {}, " 前后 ", {});
    add("name emoji", {}, "😀表情", {});
    add("name rare cjk", {}, "𠮷野家", {});
    add("name outside 936 in BMP", {}, "₿€ŉ", {});
    add("name of 200 bytes", {}, QString(100, QChar(0x540D)), {});
    // The name column holds 200 bytes.
    add("name of 201 bytes", {}, QString(100, QChar(0x540D)) + 'x', {}, QString(100, QChar(0x540D)));
    add("name as long as a line edit takes", {}, QString(32767, 'x'), {}, QString(200, 'x'));
    // Each of these takes four bytes once stored: 65,736 bytes in all.
    add("name of more than 64 KB", {}, QString(16434, QChar(0x20BF)), {}, QString(50, QChar(0x20BF)));
    const QString badParent = addFailed + QStringLiteral("上级类别“%1”不是有效的编号");
    add("parent empty", "", "子类", badParent.arg(""));
    add("parent negative", "-1", "子类", {});
    add("parent smallest", "-2147483648", "子类", {});
    add("parent largest", "2147483647", "子类", {});
    add("parent above 32 bits", "2147483648", "子类", badParent.arg("2147483648"));
    add("parent below 32 bits", "-2147483649", "子类", badParent.arg("-2147483649"));
    add("parent far beyond 32 bits", "4294967297", "子类", badParent.arg("4294967297"));
    add("parent not a number", "abc", "子类", badParent.arg("abc"));
    add("parent with or", "1 or 1=1", "子类", badParent.arg("1 or 1=1"));
    add("parent with statement", "1); drop table type; --", "子类", badParent.arg("1); drop table type; --"));
    add("parent with fraction", "1.5", "子类", badParent.arg("1.5"));
    add("parent in hex", "0x10", "子类", badParent.arg("0x10"));

    // The mode string is made from category 3's caption at the time, as the
    // main window makes it; names with "-" and blanks go through it.
    const auto rename = [](const char *name, const QString &id, const QString &text, const QString &refusal) {
        QTest::newRow(name) << Window::CategoryRename << QString() << id << text << QString() << refusal << QString();
    };
    const QString badId = QStringLiteral("数据修改出现问题!类别“%1”不是有效的编号");
    rename("rename dash and blank", {}, "a-b c", {});
    rename("rename quotes", {}, "it's \"x\"", {});
    rename("rename wildcards", {}, "100%_\\", {});
    rename("rename injection", {}, "'; delete from type; --", {});
    rename("rename comment", {}, "/* x */ --", {});
    rename("rename emoji and rare cjk", {}, "😀𠮷", {});
    rename("rename dash first", {}, "-x- -", {});
    rename("rename id empty", "", "y", badId.arg(""));
    rename("rename id not a number", "abc", "y", badId.arg("abc"));
    rename("rename id beyond 32 bits", "99999999999", "y", badId.arg("99999999999"));
    rename("rename id with or", "3 or 1=1", "y", badId.arg("3 or 1=1"));
    rename("rename id with comment", "3--", "y", badId.arg("3--"));

    const auto save = [](const char *name, const QString &mode, const QString &title, const QString &body,
                         const QString &refusal, const QString &kept = QString()) {
        QTest::newRow(name) << Window::EditorSave << mode << QString() << title << body << refusal << kept;
    };
    const QString books = QStringLiteral("3-Add-Books");
    const QString p = QStringLiteral("<p>正文</p>");
    save("title quotes", books, "it's \"quoted\"", p, {});
    save("title wildcards", books, "100% _x_ \\ #", p, {});
    save("title injection", books, "'); delete from documents; --", p, {});
    save("title comments", books, "/* c */ -- d", p, {});
    save("title outside 936", books, "😀𠮷₿", p, {});
    save("title dash and blank", books, "a-b c", p, {});
    save("title 100 ascii bytes", books, QString(100, 'x'), p, {});
    save("title 100 bytes of chinese", books, QString(50, QChar(0x540D)), p, {});
    save("title 100 bytes of rare cjk", books, QStringLiteral("𠮷").repeated(25), p, {});
    // The title column holds 100 bytes.
    save("title 101 bytes, chinese", books, QString(50, QChar(0x540D)) + 'x', p, {}, QString(50, QChar(0x540D)));
    save("title 101 bytes, ascii", books, QString(99, 'x') + QChar(0x540D), p, {}, QString(99, 'x'));
    save("title 101 bytes, emoji", books, QStringLiteral("😀").repeated(25) + 'x', p, {},
         QStringLiteral("😀").repeated(25));
    save("title of more than 64 KB", books, QString(16409, QChar(0x20BF)), p, {}, QString(25, QChar(0x20BF)));
    save("body of odd text", books, "odd body",
         "<p>it's \"q\" 100% _ \\ -- /* */ ; drop table type</p><p>😀 𠮷 ₿ ŉ</p>", {});
    save("category name with dash", "3-Add-a-b", "in a-b", p, {});
    save("category id empty", "-Add-x", "t", p, "conversion error from string \"\"");
    save("category id not a number", "abc-Add-x", "t", p, "conversion error");
    save("category id beyond 32 bits", "99999999999-Add-x", "t", p, "overflow");

    const auto open = [](const char *name, const QString &mode, const QString &refusal) {
        QTest::newRow(name) << Window::EditorOpen << mode << QString() << QString() << QString() << refusal
                            << QString();
    };
    open("document id empty", "-Edit-none", "无效的文档编号");
    open("document id not a number", "abc-Edit-none", "无效的文档编号: abc");
    open("document id with or", "1 or 1=1-Edit-none", "无效的文档编号: 1 or 1=1");
    open("document id with statement", "1;delete from documents-Edit-none", "无效的文档编号");
    open("document id beyond 32 bits", "99999999999-Edit-none", "编号为 99999999999 的文档不存在");
    open("document id of 20 digits", "12345678901234567890-Edit-none", "无效的文档编号");

    // Last, so that the searches above do not each read it.
    save("10 MB document", books, "十兆", tenMegabyteBody(), {});
}

void TestBadInput::storedExactlyOrRefused()
{
    QFETCH(Window, where);
    QFETCH(QString, mode);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QString, body);
    QFETCH(QString, refusal);
    QFETCH(QString, kept);
    if (kept.isNull())
        kept = text;
    ++inputs_;
    const Dump before = dump();
    Change change;
    switch (where) {
    case Window::Search:
        search(text);
        break;
    case Window::CategoryAdd:
    case Window::CategoryRename:
        category(where, mode, parent, text, kept, refusal, before, change);
        break;
    case Window::EditorSave:
        editorSave(mode, text, kept, body, refusal, before, change);
        break;
    case Window::EditorOpen:
        editorOpen(mode, refusal);
        break;
    }
    if (QTest::currentTestFailed())
        return;
    const Dump after = dump();
    QByteArray why;
    QVERIFY2(sameRows(gained(before.types, after.types), change.typesGained, why), why.constData());
    QVERIFY2(sameRows(gained(after.types, before.types), change.typesLost, why), why.constData());
    QVERIFY2(sameRows(gained(before.documents, after.documents), change.documentsGained, why), why.constData());
    QVERIFY2(sameRows(gained(after.documents, before.documents), {}, why), why.constData());
    documentRowsCompared_ += int(before.documents.size());
    categoryRowsCompared_ += int(before.types.size());
    if (where != Window::Search)
        refusal.isEmpty() ? ++stored_ : ++refused_;
}

void TestBadInput::search(const QString &text)
{
    mv::DialogRecorder boxes;
    typeInto(w_->EdFind, text);
    QCOMPARE(w_->EdFind->text(), text);
    const QStringList expected = holding(text);
    QTRY_COMPARE_WITH_TIMEOUT(listedIds(), expected, 5000);
    QCOMPARE(boxes.lines(), QStringList());
    ++searches_;
}

void TestBadInput::category(Window where, const QString &mode, const QString &parent, const QString &typed,
                            const QString &name, const QString &refusal, const Dump &before, Change &change)
{
    QString dialogMode = mode;
    QString oldRow;
    if (where == Window::CategoryRename) {
        oldRow = before.types.filter(QRegularExpression(QStringLiteral("^3\\|"))).value(0);
        dialogMode = QStringLiteral("Edit-3-3 ") + oldRow.section(QLatin1Char('|'), 2);
    }
    mv::DialogRecorder boxes;
    TfmTypeEdit dialog(w_.get(), dialogMode, *dm_);
    dialog.show();
    // Whatever the name holds, the id comes through the mode string whole.
    QCOMPARE(dialog.Edit1->text(), where == Window::CategoryRename ? QStringLiteral("3") : QStringLiteral("1"));
    if (!parent.isNull())
        typeInto(dialog.Edit1, parent);
    typeInto(dialog.Edit2, typed);
    QCOMPARE(dialog.Edit2->text(), name);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    w_->ReloadTree();

    if (!refusal.isEmpty()) {
        QVERIFY2(shownRefusal(boxes, refusal), qPrintable(boxes.lines().join('\n').left(300)));
        QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::Info);
        return;
    }
    QCOMPARE(boxes.lines(), QStringList());
    const QString id = where == Window::CategoryRename ? QStringLiteral("3") : nextId(before.types);
    const QString parentId = where == Window::CategoryRename || parent.isNull() ? QStringLiteral("1") : parent;
    change.typesGained = QStringList{id + QLatin1Char('|') + parentId + QLatin1Char('|') + name};
    if (where == Window::CategoryRename)
        change.typesLost = QStringList{oldRow};
    // Read back through the tree, where the category is under the root.
    if (parentId == QLatin1String("1"))
        QVERIFY(
            !w_->RzTreeView1->findItems(id + QLatin1Char(' ') + name, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}

void TestBadInput::editorSave(const QString &mode, const QString &typed, const QString &title, const QString &body,
                              const QString &refusal, const Dump &before, Change &change)
{
    mv::DialogRecorder boxes;
    QString html;
    QString id;
    {
        TfmTemp ed(w_.get(), mode, *dm_);
        showUnlessHuge(ed, body);
        typeInto(ed.Edit1, typed);
        QCOMPARE(ed.Edit1->text(), title);
        typeBody(ed, body);
        html = ed.HtmlEdit1->HTML();
        QTest::mouseClick(ed.sbSave, Qt::LeftButton);
        if (!refusal.isEmpty()) {
            QVERIFY2(shownRefusal(boxes, refusal), qPrintable(boxes.lines().join('\n').left(300)));
            QVERIFY(!boxes.lines().contains(Added));
            QCOMPARE(ed.DocumentId, QString());
            QCOMPARE(ed.Edit1->text(), title);
            return;
        }
        QCOMPARE(boxes.lines(), QStringList{Added});
        id = ed.DocumentId;
    }
    QCOMPARE(id, nextId(before.documents));
    const QString typeId = SplitString(mode, QLatin1Char('-')).value(0);
    change.documentsGained =
        QStringList{id + QLatin1Char('|') + title + QLatin1Char('|') + QDate::currentDate().toString(Qt::ISODate)
                    + QLatin1Char('|') + typeId + QLatin1Char('|') + html};

    // Read back in the editor, as a double click in the list opens it.
    TfmTemp again(w_.get(), id + QStringLiteral("-Edit-none"), *dm_);
    showUnlessHuge(again, body);
    QCOMPARE(again.Edit1->text(), title);
    QCOMPARE(again.edType->text(), typeId);
    QVERIFY(again.HtmlEdit1->HTML() == html);
    QCOMPARE(boxes.lines(), QStringList{Added});
    ++readBack_;
}

void TestBadInput::editorOpen(const QString &mode, const QString &refusal)
{
    bool windowShown = false;
    onNextModal<TfmTemp>([&](TfmTemp *ed) {
        windowShown = true;
        ed->EndAsCancelled();
    });
    mv::DialogRecorder boxes;
    OpenDocumentEditor(w_.get(), mode, *dm_);
    QVERIFY(!windowShown);
    QVERIFY2(shownRefusal(boxes, refusal), qPrintable(boxes.lines().join('\n')));
    QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::Error);
}

int main(int argc, char **argv)
{
    mv::Application app(argc, argv);
    TestBadInput t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_badinput.moc"

// The search over the visible text against a reference written apart from
// it: the visible text as the web engine lays it out (innerText), folded by
// ICU, the words matched by plain substring search. The same
// documents in the same order for many texts over generated pages with
// markup, character references, full-width and mixed-case text; and the
// index of the visible text kept in its file and in step with changes.

#include "store/UnitDM.h"
#include "listing/documentquery.h"
#include "search/searchindexer.h"
#include "text/gbkcodec.h"
#include "text/visibletext.h"
#include "db/fbsql.h"
#include "testdb.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QtTest>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace {

// NFKC, full case folding, NFKC again, as ICU does them; runs of white
// space as one blank, none at either end.
QString referenceFold(const QString &text)
{
    // ICU calls take this status by reference and, by ICU's rule, do nothing once it holds a
    // failure, so one status serves the whole chain.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
    // The QString's UTF-16 code units are handed to ICU as they stand; the length is counted in
    // code units, not characters.
    icu::UnicodeString s(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    s = nfkc->normalize(s, status);
    // Full case folding can leave text that is no longer in NFKC, so the folded text is normalized
    // a second time before it is compared.
    s.foldCase();
    s = nfkc->normalize(s, status);
    QString out;
    bool blank = false;
    // Steps by code point: char32At reads a whole surrogate pair and U16_LENGTH advances past one
    // or two units, so a character outside the BMP is never split.
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            // A blank is only remembered once something is in the output and is only written
            // before the next non-space, so leading and trailing white space vanish and any run
            // collapses: " a \t b " gives "a b".
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out.append(QLatin1Char(' '));
        blank = false;
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    }
    return out;
}

// What the web engine shows of each page: every page in a block of its own
// on one page, each block's innerText.
QStringList referenceVisible(const QStringList &htmls)
{
    // All pages go into one document so the engine loads once for the whole batch rather than once
    // per page.
    QWebEnginePage page;
    QString all = QStringLiteral("<!DOCTYPE html><html><body>");
    for (const QString &html : htmls)
        all += QStringLiteral("<div class=\"page\">") + html + QStringLiteral("</div>");
    all += QStringLiteral("</body></html>");
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(all);
    // An empty list on either timeout makes the caller's size comparison fail instead of silently
    // comparing against nothing.
    if (!loaded.wait(60000))
        return {};
    QStringList texts;
    bool done = false;
    // Only direct children of body with class page are read, in document order, so entry i of the
    // result belongs to htmls[i].
    page.runJavaScript(QStringLiteral("Array.from(document.querySelectorAll('body > div.page'), d => d.innerText)"),
                       [&](const QVariant &v) {
                           texts = v.toStringList();
                           done = true;
                       });
    // The script's result arrives through a callback, so the event loop is spun here until it has
    // set done.
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        return {};
    return texts;
}

// Words keep the order of their first appearance and each appears once; typed text of only white
// space gives an empty list.
QStringList referenceWords(const QString &typed)
{
    QStringList words;
    for (const QString &w : referenceFold(typed).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!words.contains(w))
            words.append(w);
    return words;
}

// The two folded fields start empty and are filled by the test after the page is built: the body
// only once the engine has rendered it.
struct Page {
    qint64 id;
    QString title;
    QString html;
    QString foldedTitle;
    QString foldedBody;
};

// Pages of the kinds a clipped page holds.
class Pages
{
public:
    // A fixed seed makes every run generate the same pages and the same search texts.
    explicit Pages(quint32 seed) : rng_(seed) {}

    // Returns a value from 0 up to n - 1.
    int below(int n) { return int(rng_.bounded(quint32(n))); }

    QString word()
    {
        static const QStringList words{
            QStringLiteral("Debian"), QStringLiteral("debian"), QStringLiteral("DEBIAN"), QStringLiteral("ASCII"),
            QStringLiteral("处理"),   QStringLiteral("数据库"), QStringLiteral("服务器"), QStringLiteral("索引"),
            QStringLiteral("Ａ１"),   QStringLiteral("ａｂｃ"), QStringLiteral("abc"),    QStringLiteral("ABC"),
            QStringLiteral("TCP"),    QStringLiteral("tcp"),    QStringLiteral("80%"),    QStringLiteral("x_y"),
            QStringLiteral("中文"),   QStringLiteral("文字"),   QStringLiteral("color"),  QStringLiteral("strong")};
        return words[below(int(words.size()))];
    }

    // Text as it stands in HTML: references for what markup would take.
    QString escapedText()
    {
        // Seven of the nine cases are fixed references or a space; cases 7 and 8 fall to default,
        // so a word comes two times in nine.
        switch (below(9)) {
        case 0:
            return QStringLiteral("-&gt;");
        case 1:
            return QStringLiteral("&lt;b&gt;");
        case 2:
            return QStringLiteral("&amp;");
        case 3:
            return QStringLiteral("&nbsp;");
        case 4:
            return QStringLiteral("&#26469;"); // 来
        case 5:
            return QStringLiteral("&#x41;b");
        case 6:
            return QStringLiteral(" ");
        default:
            return word();
        }
    }

    QString inline_(int depth)
    {
        QString s;
        const int n = 1 + below(4);
        for (int i = 0; i < n; ++i) {
            // At depth 3 k is forced to 9, the plain-text case, so nesting stops there; below it,
            // five of the twelve values (7 to 11) give text.
            const int k = depth > 2 ? 9 : below(12);
            switch (k) {
            case 0:
                s += QStringLiteral("<b>") + inline_(depth + 1) + QStringLiteral("</b>");
                break;
            case 1:
                s += QStringLiteral("<span style=\"color:red\">") + inline_(depth + 1) + QStringLiteral("</span>");
                break;
            case 2:
                s += QStringLiteral("<strong>") + inline_(depth + 1) + QStringLiteral("</strong>");
                break;
            case 3:
                // The link's address holds the word strong, which must not count as visible text.
                s += QStringLiteral("<a href=\"http://example.invalid/strong\">") + inline_(depth + 1)
                    + QStringLiteral("</a>");
                break;
            case 4:
                s += QStringLiteral("<font color=\"#336699\">") + inline_(depth + 1) + QStringLiteral("</font>");
                break;
            case 5:
                s += QStringLiteral("<br>");
                break;
            case 6:
                // A comment whose words are also searched for; none of them may be found.
                s += QStringLiteral("<!-- color strong 隐藏 -->");
                break;
            default:
                s += escapedText();
                break;
            }
        }
        return s;
    }

    QString html()
    {
        QString s;
        // One page in three gets a style block whose rules hold the words color and strong, which
        // are not shown.
        if (below(3) == 0)
            s += QStringLiteral("<style>p { color: blue } .strong {}</style>");
        const int blocks = 1 + below(5);
        for (int i = 0; i < blocks; ++i) {
            // Values 4 to 6 fall to the paragraph case, so three blocks in seven are paragraphs.
            switch (below(7)) {
            case 0:
                s += QStringLiteral("<div>") + inline_(0) + QStringLiteral("</div>");
                break;
            case 1:
                s += QStringLiteral("<h2>") + inline_(0) + QStringLiteral("</h2>");
                break;
            case 2:
                s += QStringLiteral("<ul><li>") + inline_(0) + QStringLiteral("</li><li>") + inline_(0)
                    + QStringLiteral("</li></ul>");
                break;
            case 3:
                // Script text holding searchable words that the reader never sees.
                s += QStringLiteral("<script>var strong = \"color 数据库\";</script>");
                break;
            default:
                s += QStringLiteral("<p>") + inline_(0) + QStringLiteral("</p>");
                break;
            }
        }
        return s;
    }

    QString title()
    {
        QString t;
        // Zero to two words, so a title can be empty.
        const int n = below(3);
        for (int i = 0; i < n; ++i)
            t += (i ? QStringLiteral(" ") : QString()) + word();
        return t;
    }

private:
    QRandomGenerator rng_;
};

// Stores the page in one unit, with the HTML written as GBK bytes and the id spliced into the
// statement, then tells each of the store's listeners the document was written, by its id as text.
void insertPage(TmvlabDm &dm, const Page &p)
{
    dm.runUnit([&] {
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(
            QStringLiteral("insert into documents(id,title,content,typeid) values(%1,:title,:content,1)").arg(p.id));
        q.setParam(QStringLiteral("title"), p.title);
        q.setParamBytes(QStringLiteral("content"), mv::GbkCodec::encode(p.html));
        q.execute();
    });
    for (DocumentListener *l : dm.store().listeners())
        l->documentWritten(QString::number(p.id));
}

// The reference's rows: pages holding every word, those whose title holds
// them all first, each part highest id first.
QStringList expectedIds(const std::vector<Page> &pages, const QString &typed)
{
    // A page matches when every word is a substring of its folded title and body; the newline
    // between them cannot occur in folded text, so no word matches across the join.
    const QStringList words = referenceWords(typed);
    std::vector<std::pair<bool, qint64>> found;
    for (const Page &p : pages) {
        const QString all = p.foldedTitle + QLatin1Char('\n') + p.foldedBody;
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return all.contains(w); }))
            found.push_back({!words.isEmpty()
                                 && std::all_of(words.begin(), words.end(),
                                                [&](const QString &w) { return p.foldedTitle.contains(w); }),
                             p.id});
    }
    // Title matches sort before the rest, then ids descend: (true,5), (false,9), (true,2) give 5,
    // 2, 9.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.first != b.first ? a.first : a.second > b.second; });
    QStringList ids;
    for (const auto &f : found)
        ids.append(QString::number(f.second));
    return ids;
}

QStringList shownIds(const DocumentQuery &q)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.append(q.row(r).id);
    return out;
}

// Returns at once if the index already exists; otherwise waits up to a minute for ready.
bool waitReady(SearchIndexer &indexer)
{
    if (indexer.index())
        return true;
    QSignalSpy ready(&indexer, &SearchIndexer::ready);
    return ready.wait(60000);
}

} // namespace

class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    void sameRowsAsTheReference();
    void whatTheReaderSeesIsFound_data();
    void whatTheReaderSeesIsFound();
    void keptInItsFileAndInStep();
};

void TestTextSearch::sameRowsAsTheReference()
{
    mvtest::TestDb db;
    TmvlabDm dm(db.path());
    // The same seed as every run, so a failing text can be reproduced.
    Pages gen(2718);
    std::vector<Page> pages;
    QStringList htmls;
    for (int i = 1; i <= 400; ++i) {
        Page p{i, gen.title(), gen.html(), {}, {}};
        // The title is folded as stored; the body is folded from what the engine renders, below.
        p.foldedTitle = referenceFold(p.title);
        htmls.append(p.html);
        insertPage(dm, p);
        pages.push_back(p);
    }
    const QStringList shownByTheEngine = referenceVisible(htmls);
    // A mismatch here also catches the empty list returned when the engine times out.
    QCOMPARE(shownByTheEngine.size(), htmls.size());
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].foldedBody = referenceFold(shownByTheEngine[qsizetype(i)]);
    SearchIndexer indexer(dm, SearchIndex::Mode::Text);
    indexer.start();
    QVERIFY(waitReady(indexer));
    DocumentQuery list;
    list.setTextIndexer(&indexer);

    // Texts: words as typed in other cases and widths, pieces of what the
    // pages show (across inline markup and blanks), several words, and
    // what only the markup holds.
    QStringList texts{QStringLiteral("debian"),  QStringLiteral("ＤＥＢＩＡＮ"), QStringLiteral("a1"),
                      QStringLiteral("->"),      QStringLiteral("<b>"),          QStringLiteral("来"),
                      QStringLiteral("strong"),  QStringLiteral("color"),        QStringLiteral("隐藏"),
                      QStringLiteral("var"),     QStringLiteral("数据库 tcp"),   QStringLiteral("tcp 数据库"),
                      QStringLiteral("80% x_y"), QStringLiteral("ab"),           QStringLiteral("&"),
                      QStringLiteral("   ")};
    // Three hundred texts are cut from the pages' rendered, folded bodies, so most of them should
    // find something.
    for (int i = 0; i < 300; ++i) {
        const Page &p = pages[size_t(gen.below(int(pages.size())))];
        const QString body = p.foldedBody;
        if (body.isEmpty())
            continue;
        const int from = gen.below(int(body.size()));
        // One to eight characters; mid shortens the piece when it runs past the end of the body.
        QString piece = body.mid(from, 1 + gen.below(8));
        if (gen.below(2))
            piece = piece.toUpper();
        if (gen.below(3) == 0)
            piece += QLatin1Char(' ') + gen.word();
        texts.append(piece);
    }
    int nonEmpty = 0;
    for (const QString &t : texts) {
        list.openTextSearch(t);
        // The search must have finished by the time openTextSearch returns, or the rows read next
        // would be incomplete.
        QVERIFY2(!list.searching(), qPrintable(t));
        const QStringList expected = expectedIds(pages, t);
        const QStringList shown = shownIds(list);
        // Logs only the first page on which the two sides disagree, with our visible text beside
        // the reference's.
        if (shown != expected) {
            // Which page differs, and how each side reads it.
            for (const Page &p : pages) {
                const QString id = QString::number(p.id);
                if (shown.contains(id) != expected.contains(id)) {
                    qWarning().noquote() << "text" << t << "page" << id << "\nhtml:" << p.html
                                         << "\nours:" << mv::foldForSearch(mv::visibleText(p.html))
                                         << "\nreference:" << p.foldedBody;
                    break;
                }
            }
        }
        QCOMPARE(shown, expected);
        nonEmpty += !expected.isEmpty();
    }
    // The comparison meant something.
    QVERIFY(nonEmpty > texts.size() / 2);
}

void TestTextSearch::whatTheReaderSeesIsFound_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ids");
    // 1: bold between the words, a reference for ">", mixed case.
    // 2: a word in the title only; the markup names strong and color.
    // 3: full-width letters and digits; script, style and a comment.
    QTest::newRow("bold between words") << QStringLiteral("ASCII 处理") << QStringList{QStringLiteral("1")};
    // Fire<b>bird</b> renders as one word, so the word across the tag is found.
    QTest::newRow("word across a tag") << QStringLiteral("firebird") << QStringList{QStringLiteral("1")};
    QTest::newRow("reference decoded") << QStringLiteral("->") << QStringList{QStringLiteral("1")};
    // Page 2 holds the word in its title and so comes before page 1, whose match is only in the
    // body.
    QTest::newRow("case ignored") << QStringLiteral("debian") << QStringList{QStringLiteral("2"), QStringLiteral("1")};
    QTest::newRow("markup is not text") << QStringLiteral("strong") << QStringList();
    QTest::newRow("attribute is not text") << QStringLiteral("color") << QStringList();
    // NFKC maps the full-width Ａ１ on page 3 to a1.
    QTest::newRow("full width as ascii") << QStringLiteral("a1") << QStringList{QStringLiteral("3")};
    QTest::newRow("ascii as full width") << QStringLiteral("ＡＳＣＩＩ") << QStringList{QStringLiteral("1")};
    QTest::newRow("script is not text") << QStringLiteral("alert") << QStringList();
    QTest::newRow("comment is not text") << QStringLiteral("注释") << QStringList();
    QTest::newRow("words in any order") << QStringLiteral("处理 debian") << QStringList{QStringLiteral("1")};
    QTest::newRow("one word missing") << QStringLiteral("处理 服务器") << QStringList();
    // The two words stand in different blocks of page 3; each word only needs to occur somewhere
    // on the page.
    QTest::newRow("words across blocks") << QStringLiteral("第一段 第二段") << QStringList{QStringLiteral("3")};
    // Page 3 has &nbsp; between Ａ１ and the next word, so the typed word must still match as a word
    // of its own.
    QTest::newRow("no-break space is a blank") << QStringLiteral("Ａ１") << QStringList{QStringLiteral("3")};
}

void TestTextSearch::whatTheReaderSeesIsFound()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, ids);
    mvtest::TestDb db;
    TmvlabDm dm(db.path());
    insertPage(dm,
               {1,
                QStringLiteral("手册"),
                QStringLiteral("<p style=\"color:red\">Debian 的 ASCII <b>处理</b> a -&gt; b Fire<b>bird</b></p>"),
                {},
                {}});
    insertPage(dm, {2, QStringLiteral("Debian 入门"), QStringLiteral("<strong>安装</strong>"), {}, {}});
    insertPage(dm,
               {3,
                QStringLiteral("全角"),
                QStringLiteral("<script>alert(1)</script><style>p{}</style><!-- 注释 -->"
                               "<p>Ａ１&nbsp;第一段</p><div>第二段</div>"),
                {},
                {}});
    SearchIndexer indexer(dm, SearchIndex::Mode::Text);
    indexer.start();
    QVERIFY(waitReady(indexer));
    DocumentQuery list;
    list.setTextIndexer(&indexer);
    list.openTextSearch(typed);
    QCOMPARE(shownIds(list), ids);
}

void TestTextSearch::keptInItsFileAndInStep()
{
    mvtest::TestDb db;
    // The path of the visible-text index's file, checked after the first index is built and opened
    // again later.
    const QString textFile = SearchIndex::pathFor(db.path(), SearchIndex::Mode::Text);
    {
        TmvlabDm dm(db.path());
        insertPage(dm, {1, QStringLiteral("一"), QStringLiteral("<p>Hello <i>World</i></p>"), {}, {}});
        SearchIndexer indexer(dm, SearchIndex::Mode::Text);
        // No mode given: the index over the stored HTML, built beside the text one so their files
        // can be told apart.
        SearchIndexer markup(dm);
        indexer.start();
        markup.start();
        QVERIFY(waitReady(indexer));
        QVERIFY(waitReady(markup));
        // The first start builds the index, since no file existed yet.
        QVERIFY(!indexer.openedFromFile());
        QVERIFY(QFile::exists(textFile));
        // Each index answers its own mode: the stored HTML holds the tag.
        QCOMPARE(markup.index()->search("<i>World")->size(), size_t(1));
        QCOMPARE(indexer.index()->search("<i>world")->size(), size_t(0));
    }
    // A writer the program does not hear of: the change log tells the index
    // opened from its file.
    mvtest::execOn(db.path(),
                   {QStringLiteral("insert into documents(id,title,content,typeid) "
                                   "values(2,'二','<p>hello <b>again</b></p>',1)"),
                    QStringLiteral("update documents set content='<p>gone</p>' where id=1")});
    {
        // A fresh store over the same database, after rows were written behind its back.
        TmvlabDm dm(db.path());
        SearchIndexer indexer(dm, SearchIndex::Mode::Text);
        indexer.start();
        QVERIFY(waitReady(indexer));
        // The note explains why the file was not taken, if it wasn't.
        QVERIFY2(indexer.openedFromFile(), qPrintable(indexer.fileNote()));
        DocumentQuery list;
        list.setTextIndexer(&indexer);
        list.openTextSearch(QStringLiteral("HELLO"));
        // Page 1 now reads only "gone", so only the inserted page 2 holds hello.
        QCOMPARE(shownIds(list), QStringList{QStringLiteral("2")});
        // The snippet is taken from the visible text, with the match in bold: the stored <b>
        // around again is gone from it.
        QCOMPARE(list.listing()->snippet(0), QStringLiteral("<b>hello</b> again"));
        list.openTextSearch(QStringLiteral("world"));
        QCOMPARE(shownIds(list), QStringList());
    }
    // The stored-HTML index's file is not taken for this one, nor the other
    // way round.
    const QString markupFile = SearchIndex::pathFor(db.path());
    QString why;
    // Each mode refuses the other's file with the same reason text.
    QVERIFY(!SearchIndex::open(markupFile, 0, &why, SearchIndex::Mode::Text));
    QCOMPARE(why, QStringLiteral("another format"));
    QVERIFY(!SearchIndex::open(textFile, 0, &why, SearchIndex::Mode::Markup));
    QCOMPARE(why, QStringLiteral("another format"));
}

QTEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"

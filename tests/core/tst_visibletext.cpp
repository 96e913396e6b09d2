/*
 * Tests mv's text helpers, mostly through data-driven rows. visibleText turns HTML into the text a
 * reader sees: tags are dropped, blocks and breaks become single spaces, script, style, head and
 * comments are left out, and entities are decoded. foldForSearch and searchWords fold text and
 * typed words into one comparable form. foldWithOrigins maps each folded character back to where
 * it came from. snippet uses that map to cut an escaped piece of text around the earliest hit and
 * mark it in bold.
 */
#include "text/visibletext.h"

#include <QTest>

using namespace mv;

class TestVisibleText : public QObject
{
    Q_OBJECT
private slots:
    void visible_data();
    void visible();
    void utf8InputGivesTheSameText();
    void deepNestingDoesNotExhaustTheStack_data();
    void deepNestingDoesNotExhaustTheStack();
    void fold_data();
    void fold();
    // Reuses fold's rows, so every folded example is also checked for stability.
    void foldIsStable_data() { fold_data(); }
    void foldIsStable();
    void words_data();
    void words();
    void origins_data();
    void origins();
    void snippet_data();
    void snippet();
    void snippetKeepsSurrogatePairsWhole();
};

void TestVisibleText::visible_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("bold between words") << u"ASCII <b>处理</b>"_qs << u"ASCII 处理"_qs;
    // Inline tags add no space, so a word split by a tag stays one word.
    QTest::newRow("bold inside a word") << u"AS<b>CII</b>"_qs << u"ASCII"_qs;
    QTest::newRow("nested inline") << u"a<span><i><b>b</b>c</i></span><a href=x>d</a>e"_qs << u"abcde"_qs;
    QTest::newRow("entities") << u"-&gt; &#26469; &amp;&lt;"_qs << u"-> 来 &<"_qs;
    // Runs of no-break, ideographic and ASCII blanks all collapse into one space.
    QTest::newRow("no-break and ideographic space") << u"a&nbsp;&nbsp;b\u3000\u3000c \t\n d"_qs << u"a b c d"_qs;
    QTest::newRow("line break") << u"one<br>two<br/>three"_qs << u"one two three"_qs;
    QTest::newRow("blocks") << u"<p>a</p><div>b</div><ul><li>c</li><li>d</li></ul><h1>e</h1>f"_qs << u"a b c d e f"_qs;
    QTest::newRow("table cells") << u"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>"_qs
                                 << u"a b c"_qs;
    QTest::newRow("trimmed") << u"  <p>  x  </p>  "_qs << u"x"_qs;
    QTest::newRow("script style template comment")
        << u"a<script>var s = '<b>x</b>';</script>b<style>p{}</style>c<template>t</template>d<!-- e -->f"_qs
        << u"abcdf"_qs;
    QTest::newRow("head and title")
        << u"<html><head><title>T</title><meta charset=utf-8><style>s</style></head><body>body</body></html>"_qs
        << u"body"_qs;
    QTest::newRow("noscript is shown") << u"a <noscript><p>b</p></noscript>"_qs << u"a b"_qs;
    // Each new <p> or <div> ends the open block and adds a space, but the inline <b> and <i> left
    // open add none, which gives "abc d e".
    QTest::newRow("unclosed tags") << u"<p>a<b>b<i>c<p>d<div>e"_qs << u"abc d e"_qs;
    // A stray </p> is an empty paragraph of its own.
    QTest::newRow("stray end tags") << u"a</b></div>b</p>c"_qs << u"ab c"_qs;
    // A "<" that starts no tag stays as text, as does "&&", which is not an entity.
    QTest::newRow("lone less-than") << u"a < b && c"_qs << u"a < b && c"_qs;
    // CDATA inside svg counts as text, so its x joins the following y.
    QTest::newRow("cdata in svg") << u"<svg><![CDATA[x]]></svg>y"_qs << u"xy"_qs;
    QTest::newRow("astral") << u"a<b>\U0001F600</b>"_qs << u"a\U0001F600"_qs;
}

void TestVisibleText::visible()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(visibleText(html), text);
}

void TestVisibleText::utf8InputGivesTheSameText()
{
    const QString html = u"<p>中文 &amp; <b>ASCII</b>\u00A0\U0001F600</p>"_qs;
    QCOMPARE(visibleTextOfUtf8(html.toUtf8()), visibleText(html));
    QCOMPARE(visibleTextOfUtf8(QByteArrayView()), QString());
}

void TestVisibleText::deepNestingDoesNotExhaustTheStack_data()
{
    QTest::addColumn<QString>("open");
    // Inline elements nest without limit; 100000 levels of a recursive walk
    // or a recursive free would overflow a thread's stack.
    QTest::newRow("span") << u"<span>"_qs;
    // Blocks too: the object between them keeps the parser's own search of
    // its open elements short.
    QTest::newRow("div in object") << u"<div><object>"_qs;
    // Plain nested blocks, each start tag a search through all the open
    // ones: read as text alone, in moments rather than half a minute; the
    // references still decoded, the comment still left out.
    QTest::newRow("div") << u"<div>&amp;<!-- x -->"_qs;
}

void TestVisibleText::deepNestingDoesNotExhaustTheStack()
{
    QFETCH(QString, open);
    // The "&" removed here is the one decoded 100000 times in the div row. simplified collapses
    // the spaces the blocks add, so only the deep text should remain.
    const QString html = open.repeated(100000) + u"deep"_qs;
    QElapsedTimer t;
    t.start();
    QCOMPARE(visibleText(html).remove(u"&"_qs).simplified(), u"deep"_qs);
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

void TestVisibleText::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ascii case") << u"Debian"_qs << u"debian"_qs;
    QTest::newRow("ascii blanks") << u"  A\t\tB \r\n C  "_qs << u"a b c"_qs;
    QTest::newRow("full width") << u"Ａ１ｂ"_qs << u"a1b"_qs;
    // The expected value is taken from QString::toCaseFolded, so this row follows Qt's folding of
    // ß whatever form that gives.
    QTest::newRow("sharp s") << u"Straße"_qs << QString(u"Straße"_qs).toCaseFolded();
    QTest::newRow("fi ligature") << u"\uFB01le"_qs << u"file"_qs;
    QTest::newRow("ideographic and no-break space") << u"中\u3000\u3000文\u00A0x"_qs << u"中 文 x"_qs;
    // Combining accents are composed into precomposed letters before the case folds.
    QTest::newRow("combining accent composed") << u"E\u0301te\u0301"_qs << u"\u00E9t\u00E9"_qs;
    // A final sigma folds to the same σ as the others, so a word matches wherever its sigma
    // stands.
    QTest::newRow("greek final sigma") << u"ΣΑΣ"_qs << u"σασ"_qs;
    QTest::newRow("mixed") << u"  Ｑｔ 6　中文 DEBIAN\u2003x "_qs << u"qt 6 中文 debian x"_qs;
    // Compatibility forms, like a circled digit or a superscript, fold to plain digits.
    QTest::newRow("circled and superscript") << u"\u2460x\u00B2"_qs << u"1x2"_qs;
}

void TestVisibleText::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldForSearch(text), folded);
}

void TestVisibleText::foldIsStable()
{
    // Typed words are folded again by the snippet and the search: a second
    // folding must change nothing.
    QFETCH(QString, text);
    const QString once = foldForSearch(text);
    QCOMPARE(foldForSearch(once), once);
}

void TestVisibleText::words_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blanks only") << u" \u3000 "_qs << QStringList();
    // Qt, qt and Ｑｔ fold to one word and are kept once, at the place of the first. 文 is kept
    // although it lies inside 中文, because only whole equal words count as duplicates.
    QTest::newRow("order kept, duplicates dropped")
        << u"Qt 中文 qt Ｑｔ 文"_qs << QStringList{u"qt"_qs, u"中文"_qs, u"文"_qs};
    QTest::newRow("ideographic space splits") << u"甲\u3000乙"_qs << QStringList{u"甲"_qs, u"乙"_qs};
}

void TestVisibleText::words()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, words);
    QCOMPARE(searchWords(typed), words);
}

void TestVisibleText::origins_data()
{
    fold_data();
    // These rows change length when folded, through surrogate pairs, combining marks, jamo and a
    // diaeresis that becomes a blank plus a mark. Their folded column stays empty because origins
    // compares with foldForSearch itself.
    QTest::newRow("astral and accent") << u"a\U0001F600 E\u0301\u0323x"_qs << QString();
    QTest::newRow("hangul jamo") << u"\u1100\u1161\u11A8 k"_qs << QString();
    QTest::newRow("diaeresis becomes blank and mark") << u"a \u00A8 b"_qs << QString();
}

void TestVisibleText::origins()
{
    QFETCH(QString, text);
    const FoldedText f = foldWithOrigins(text);
    QCOMPARE(f.text, foldForSearch(text));
    // There is one origin for each UTF-16 unit of the folded text.
    QCOMPARE(qsizetype(f.origin.size()), f.text.size());
    // Origins point into the text and never go back.
    for (size_t i = 0; i < f.origin.size(); ++i) {
        QVERIFY(f.origin[i] >= 0 && f.origin[i] < text.size());
        if (i > 0)
            QVERIFY(f.origin[i] >= f.origin[i - 1]);
    }
}

void TestVisibleText::snippet_data()
{
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QString>("html");
    QTest::newRow("no words") << u"abc"_qs << QStringList() << 30 << QString();
    QTest::newRow("no hit") << u"abc"_qs << QStringList{u"x"_qs} << 30 << QString();
    QTest::newRow("whole text") << u"a < b & Debian > c"_qs << QStringList{u"debian"_qs} << 30
                                << u"a &lt; b &amp; <b>Debian</b> &gt; c"_qs;
    // The hit "Hit" spans indexes 11 to 13. Radius 4 keeps "789 " before it and " 012" after it,
    // and an ellipsis marks each cut end.
    QTest::newRow("cut both ends") << u"0123456789 Hit 0123456789"_qs << QStringList{u"hit"_qs} << 4
                                   << u"…789 <b>Hit</b> 012…"_qs;
    // The earliest hit is the first "beta" at index 3, though alpha is listed first. With radius 2
    // that leaves "x " and " a" around it, and the later beta falls outside.
    QTest::newRow("earliest of the words")
        << u"xx beta alpha beta"_qs << QStringList{u"alpha"_qs, u"beta"_qs} << 2 << u"…x <b>beta</b> a…"_qs;
    // The search folds "qt6" against the text, but the snippet shows and marks the original
    // full-width characters.
    QTest::newRow("hit on full width text")
        << u"前文Ｑｔ６后文"_qs << QStringList{u"qt6"_qs} << 1 << u"…文<b>Ｑｔ６</b>后…"_qs;
    // An f matches only part of the ﬁ ligature, yet the origin map marks the whole ligature.
    QTest::newRow("part of a ligature marks all of it")
        << u"a \uFB01ne"_qs << QStringList{u"f"_qs} << 30 << u"a <b>\uFB01</b>ne"_qs;
    // The combining accent stays inside the bold mark with its e.
    QTest::newRow("accent kept with its letter")
        << u"cafe\u0301 au lait"_qs << QStringList{u"café"_qs} << 30 << u"<b>cafe\u0301</b> au lait"_qs;
    QTest::newRow("typed word folded too")
        << u"Debian 12"_qs << QStringList{u"ＤＥＢＩＡＮ"_qs} << 30 << u"<b>Debian</b> 12"_qs;
}

void TestVisibleText::snippet()
{
    QFETCH(QString, visible);
    QFETCH(QStringList, words);
    QFETCH(int, radius);
    QFETCH(QString, html);
    QCOMPARE(mv::snippet(visible, words, radius), html);
}

void TestVisibleText::snippetKeepsSurrogatePairsWhole()
{
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString visible = face + face + u"x"_qs + face + face;
    // Radii 0 to 5 make the cuts fall at every offset around the surrogate pairs on both sides of
    // x. Each high surrogate must then be followed by a low one, and each low surrogate preceded
    // by a high one.
    for (int radius = 0; radius <= 5; ++radius) {
        const QString s = mv::snippet(visible, {u"x"_qs}, radius);
        QVERIFY2(s.contains(u"<b>x</b>"_qs), qPrintable(s));
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s.at(i).isHighSurrogate())
                QVERIFY2(i + 1 < s.size() && s.at(i + 1).isLowSurrogate(), qPrintable(s));
            if (s.at(i).isLowSurrogate())
                QVERIFY2(i > 0 && s.at(i - 1).isHighSurrogate(), qPrintable(s));
        }
    }
}

QTEST_GUILESS_MAIN(TestVisibleText)
#include "tst_visibletext.moc"

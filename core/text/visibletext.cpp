#include "text/visibletext.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

namespace {

// The parser's memory: taken in large chunks and given back all at once.
// Freeing the parser's tree node by node recurses once per level, so a
// document of a hundred thousand nested tags would run out of stack there;
// the arena has nothing to walk. Bump allocation is also faster than malloc
// for the many small nodes. What the parser frees on the way (buffers it
// grew) stays in the arena until the end: at most a few times the
// document's size.
class Arena
{
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena()
    {
        while (chunk_) {
            Chunk *next = chunk_->next;
            std::free(chunk_);
            chunk_ = next;
        }
    }

    void *allocate(size_t size)
    {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (!chunk_ || chunk_->size - used_ < size) {
            const size_t capacity = size > kChunk / 4 ? size : kChunk;
            auto *c = static_cast<Chunk *>(std::malloc(sizeof(Chunk) + capacity));
            if (!c)
                throw std::bad_alloc();
            c->size = capacity;
            if (capacity == kChunk || !chunk_) {
                c->next = chunk_;
                chunk_ = c;
                used_ = 0;
            } else {
                // A large block of its own: keep filling the current chunk.
                c->next = chunk_->next;
                chunk_->next = c;
                return c->data();
            }
        }
        void *p = chunk_->data() + used_;
        used_ += size;
        return p;
    }

    static void *allocate(void *arena, size_t size) { return static_cast<Arena *>(arena)->allocate(size); }
    static void deallocate(void *, void *) {}

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kChunk = 64 * 1024 - 64;
    struct alignas(std::max_align_t) Chunk {
        Chunk *next;
        size_t size;
        char *data() { return reinterpret_cast<char *>(this + 1); }
    };
    Chunk *chunk_ = nullptr;
    size_t used_ = 0;
};

struct TagTable {
    std::array<bool, GUMBO_TAG_LAST + 1> block{};
    std::array<bool, GUMBO_TAG_LAST + 1> hidden{};
    TagTable()
    {
        // Blocks and line breaks: a blank where they start and end.
        for (GumboTag t :
             {GUMBO_TAG_P,          GUMBO_TAG_DIV,      GUMBO_TAG_BR,     GUMBO_TAG_LI,      GUMBO_TAG_UL,
              GUMBO_TAG_OL,         GUMBO_TAG_TABLE,    GUMBO_TAG_TR,     GUMBO_TAG_TD,      GUMBO_TAG_TH,
              GUMBO_TAG_THEAD,      GUMBO_TAG_TBODY,    GUMBO_TAG_TFOOT,  GUMBO_TAG_CAPTION, GUMBO_TAG_H1,
              GUMBO_TAG_H2,         GUMBO_TAG_H3,       GUMBO_TAG_H4,     GUMBO_TAG_H5,      GUMBO_TAG_H6,
              GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_PRE,      GUMBO_TAG_HR,     GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE,
              GUMBO_TAG_HEADER,     GUMBO_TAG_FOOTER,   GUMBO_TAG_NAV,    GUMBO_TAG_ASIDE,   GUMBO_TAG_ADDRESS,
              GUMBO_TAG_DL,         GUMBO_TAG_DT,       GUMBO_TAG_DD,     GUMBO_TAG_FIGURE,  GUMBO_TAG_FIGCAPTION,
              GUMBO_TAG_FORM,       GUMBO_TAG_FIELDSET, GUMBO_TAG_LEGEND, GUMBO_TAG_MAIN,    GUMBO_TAG_DETAILS,
              GUMBO_TAG_SUMMARY,    GUMBO_TAG_OPTION,   GUMBO_TAG_CENTER, GUMBO_TAG_MENU,    GUMBO_TAG_BODY})
            block[t] = true;
        // Never shown: the head (title too), scripts and styles, templates,
        // and the fallback of frames and embeds (raw markup, not text). A
        // noscript's content counts as visible: the view runs without
        // scripts, so that is what a reader sees.
        for (GumboTag t : {GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE,
                           GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES})
            hidden[t] = true;
    }
};

const TagTable &tags()
{
    static const TagTable table;
    return table;
}

// Every run of blanks one ' ', none at either end; in place.
void collapseBlanks(QString &s)
{
    if (s.isEmpty())
        return;
    QChar *d = s.data();
    const qsizetype n = s.size();
    qsizetype w = 0;
    bool blank = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (c.isSpace()) {
            blank = w > 0;
        } else {
            if (blank) {
                d[w++] = u' ';
                blank = false;
            }
            d[w++] = c;
        }
    }
    s.truncate(w);
}

bool isAscii(const QChar *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (p[i].unicode() >= 0x80)
            return false;
    return true;
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool isAsciiBlank(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

// Compatibility forms made one and case folded. Folding a character
// outside ASCII can leave text that is not NFKC (the folded character may
// compose with its neighbour, or have a compatibility form of its own), so
// then it is normalized once more; folding ASCII letters never does that.
QString foldUnits(const QString &text)
{
    const QString normal = text.normalized(QString::NormalizationForm_KC);
    QString folded = normal.toCaseFolded();
    bool again = folded.size() != normal.size();
    for (qsizetype i = 0; !again && i < normal.size(); ++i)
        again = normal.at(i).unicode() >= 0x80 && normal.at(i) != folded.at(i);
    return again ? folded.normalized(QString::NormalizationForm_KC) : folded;
}

char32_t codePointAt(const QString &s, qsizetype i, qsizetype *length)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

// Whether a character joins the one before it when normalizing: combining
// marks, and the vowel and final jamo that make a Hangul syllable.
bool joinsPrevious(char32_t c)
{
    if (c < 0x300)
        return false;
    if (c >= 0x1160 && c <= 0x11FF)
        return true;
    if (QChar::combiningClass(c) != 0)
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

enum class Segments { Characters, Words, Whole };

// The end of the piece of text that starts at i and is folded on its own.
qsizetype segmentEnd(const QString &s, qsizetype i, Segments how)
{
    const qsizetype n = s.size();
    switch (how) {
    case Segments::Whole:
        return n;
    case Segments::Words: {
        if (s.at(i).isSpace())
            return i + 1;
        while (i < n && !s.at(i).isSpace())
            ++i;
        return i;
    }
    case Segments::Characters:
        break;
    }
    qsizetype len;
    codePointAt(s, i, &len);
    i += len;
    while (i < n) {
        if (s.at(i).unicode() < 0x300)
            return i;
        const char32_t c = codePointAt(s, i, &len);
        if (!joinsPrevious(c))
            return i;
        i += len;
    }
    return i;
}

FoldedText foldBySegments(const QString &text, Segments how)
{
    FoldedText r;
    const qsizetype n = text.size();
    r.text.reserve(n);
    r.origin.reserve(size_t(n));
    bool blank = false;
    int blankOrigin = 0;
    auto put = [&](QChar c, int origin) {
        if (c.isSpace()) {
            if (!blank && !r.text.isEmpty()) {
                blank = true;
                blankOrigin = origin;
            }
            return;
        }
        if (blank) {
            r.text.append(u' ');
            r.origin.push_back(blankOrigin);
            blank = false;
        }
        r.text.append(c);
        r.origin.push_back(origin);
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype end = segmentEnd(text, i, how);
        const char16_t c = text.at(i).unicode();
        if (end == i + 1 && c < 0x80) {
            put(QChar(asciiLower(c)), int(i));
        } else {
            const QString folded = foldUnits(text.mid(i, end - i));
            for (QChar f : folded)
                put(f, int(i));
        }
        i = end;
    }
    return r;
}

// Nesting deeper than this is taken apart before parsing: the parser looks
// through its stack of open elements at every start tag of a block, so a
// page of a hundred thousand nested blocks (made to stall whatever reads
// it) would take it half a minute.
constexpr int DeepestNesting = 1024;

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the markup could nest its elements deeper than bound: every start
// tag counts a level, but those of elements that hold nothing or that the
// next of their kind closes, and every end tag takes one away. Rough, and
// never below what the parser will build.
bool nestsDeeperThan(QByteArrayView html, int bound)
{
    static const std::array<std::string_view, 30> flat{
        "area",  "base",   "br",    "col",   "embed", "hr",    "img", "input", "link",     "meta",
        "param", "source", "track", "wbr",   "p",     "li",    "dt",  "dd",    "option",   "optgroup",
        "tr",    "td",     "th",    "thead", "tbody", "tfoot", "rt",  "rp",    "colgroup", "caption"};
    int depth = 0;
    const char *p = html.data();
    const char *end = p + html.size();
    while ((p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        if (p == end)
            break;
        if (*p == '/') {
            depth = std::max(0, depth - 1);
            continue;
        }
        const char *name = p;
        while (p != end && isNameChar(*p))
            ++p;
        if (p == name)
            continue;
        std::string lower(name, size_t(p - name));
        for (char &c : lower)
            c = char(c | 0x20);
        if (std::find(flat.begin(), flat.end(), lower) != flat.end())
            continue;
        if (++depth > bound)
            return true;
    }
    return false;
}

// The markup without its tags (each a blank) and comments: what is left is
// text and character references, which the parser reads without nesting.
QByteArray withoutTags(QByteArrayView html)
{
    QByteArray out;
    out.reserve(html.size());
    const char *p = html.data();
    const char *end = p + html.size();
    while (p != end) {
        const char *open = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!open) {
            out.append(p, end - p);
            break;
        }
        out.append(p, open - p);
        const bool comment = end - open >= 4 && std::memcmp(open, "<!--", 4) == 0;
        const QByteArrayView rest(open, end - open);
        const qsizetype close = comment ? rest.indexOf("-->") : rest.indexOf('>');
        if (close < 0)
            break;
        out.append(' ');
        p = open + close + (comment ? 3 : 1);
    }
    return out;
}

// The text of the tree the parser builds of html.
QString parsedText(QByteArrayView html)
{
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::deallocate;
    options.userdata = &arena;
    // No error list: the parser would copy its stack of open elements into
    // every error, which grows with the square of the nesting depth.
    options.max_errors = 0;
    const GumboOutput *output = gumbo_parse_with_options(&options, html.data(), size_t(html.size()));

    const TagTable &table = tags();
    std::string out;
    out.reserve(size_t(html.size()) / 2);
    // The walk keeps its own stack: the depth of the tree is the document's.
    struct Level {
        const GumboVector *children;
        unsigned next;
        bool block;
    };
    std::vector<Level> stack;
    stack.push_back({&output->document->v.document.children, 0, false});
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.children->length) {
            if (level.block)
                out.push_back(' ');
            stack.pop_back();
            continue;
        }
        const auto *node = static_cast<const GumboNode *>(level.children->data[level.next++]);
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            out.append(node->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT: {
            const GumboTag tag = node->v.element.tag;
            if (table.hidden[tag])
                break;
            const bool block = table.block[tag];
            if (block)
                out.push_back(' ');
            stack.push_back({&node->v.element.children, 0, block});
            break;
        }
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        }
    }
    QString text = QString::fromUtf8(out.data(), qsizetype(out.size()));
    collapseBlanks(text);
    return text;
}

} // namespace

QString visibleTextOfUtf8(QByteArrayView html)
{
    if (html.isEmpty())
        return {};
    // A page nested too deep for the parser is read as its text alone.
    if (nestsDeeperThan(html, DeepestNesting))
        return parsedText(withoutTags(html));
    return parsedText(html);
}

QString visibleText(const QString &html) { return visibleTextOfUtf8(html.toUtf8()); }

QString foldForSearch(const QString &text)
{
    const qsizetype n = text.size();
    if (isAscii(text.constData(), n)) {
        QString r(n, Qt::Uninitialized);
        QChar *d = r.data();
        const QChar *s = text.constData();
        qsizetype w = 0;
        bool blank = false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (isAsciiBlank(c)) {
                blank = w > 0;
            } else {
                if (blank) {
                    d[w++] = u' ';
                    blank = false;
                }
                d[w++] = QChar(asciiLower(c));
            }
        }
        r.truncate(w);
        return r;
    }
    QString r = foldUnits(text);
    collapseBlanks(r);
    return r;
}

QStringList searchWords(const QString &typed)
{
    QStringList words = foldForSearch(typed).split(u' ', Qt::SkipEmptyParts);
    words.removeDuplicates();
    return words;
}

FoldedText foldWithOrigins(const QString &text)
{
    // Character by character unless normalizing joins characters in a way
    // the segments miss; then word by word, and the whole text as the last
    // resort. The result is always foldForSearch's.
    const QString expected = foldForSearch(text);
    for (Segments how : {Segments::Characters, Segments::Words}) {
        FoldedText r = foldBySegments(text, how);
        if (r.text == expected)
            return r;
    }
    FoldedText r;
    r.text = expected;
    r.origin.assign(size_t(expected.size()), 0);
    return r;
}

QString snippet(const QString &visible, const QStringList &words, int radius)
{
    if (words.isEmpty() || visible.isEmpty())
        return {};
    const FoldedText folded = foldWithOrigins(visible);
    qsizetype at = -1;
    qsizetype length = 0;
    for (const QString &w : words) {
        const QString f = foldForSearch(w);
        if (f.isEmpty())
            continue;
        const qsizetype p = folded.text.indexOf(f);
        if (p >= 0 && (at < 0 || p < at || (p == at && f.size() > length))) {
            at = p;
            length = f.size();
        }
    }
    if (at < 0)
        return {};

    // The hit in the visible text: from where its first unit came from to
    // where the next unit of another origin comes from.
    const qsizetype n = visible.size();
    const qsizetype hitStart = folded.origin[size_t(at)];
    const int last = folded.origin[size_t(at + length - 1)];
    qsizetype hitEnd = n;
    for (size_t k = size_t(at + length); k < folded.origin.size(); ++k) {
        if (folded.origin[k] > last) {
            hitEnd = folded.origin[k];
            break;
        }
    }
    while (hitEnd > hitStart + 1 && visible.at(hitEnd - 1).isSpace())
        --hitEnd;

    radius = qMax(radius, 0);
    qsizetype from = qMax<qsizetype>(0, hitStart - radius);
    qsizetype to = qMin<qsizetype>(n, hitEnd + radius);
    if (from > 0 && visible.at(from).isLowSurrogate() && visible.at(from - 1).isHighSurrogate())
        --from;
    if (to < n && visible.at(to).isLowSurrogate() && visible.at(to - 1).isHighSurrogate())
        ++to;
    while (from < hitStart && visible.at(from).isSpace())
        ++from;
    while (to > hitEnd && visible.at(to - 1).isSpace())
        --to;
    auto textIn = [&](qsizetype a, qsizetype b) {
        for (qsizetype i = a; i < b; ++i)
            if (!visible.at(i).isSpace())
                return true;
        return false;
    };

    QString html;
    html.reserve((to - from) + 16);
    if (textIn(0, from))
        html += u'…';
    html += visible.mid(from, hitStart - from).toHtmlEscaped();
    html += u"<b>";
    html += visible.mid(hitStart, hitEnd - hitStart).toHtmlEscaped();
    html += u"</b>";
    html += visible.mid(hitEnd, to - hitEnd).toHtmlEscaped();
    if (textIn(to, n))
        html += u'…';
    return html;
}

} // namespace mv

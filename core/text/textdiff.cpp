/*
 * Marks the difference between two texts as HTML, one code point at a time: dtl computes the edit
 * sequence, and adjacent entries of the same kind are joined into runs, each escaped and wrapped
 * in ins, del or nothing.
 */
#include "text/textdiff.h"

#include <QList>

#include <dtl/dtl.hpp>

#include <string>

namespace mv {

namespace {

// Code points, so that a character outside the basic plane is never cut in two.
std::u32string points(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

QString escaped(const std::u32string &run)
{
    const QString text = QString::fromUcs4(run.data(), qsizetype(run.size()));
    // Escaping comes first so that the inserted br tags stay markup.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

QString markedDifference(const QString &before, const QString &after)
{
    dtl::Diff<char32_t, std::u32string> diff(points(before), points(after));
    diff.onHuge();
    diff.compose();
    QString out;
    std::u32string run;
    dtl::edit_t runKind = dtl::SES_COMMON;
    const auto flush = [&] {
        if (run.empty())
            return;
        switch (runKind) {
        case dtl::SES_ADD:
            out += QStringLiteral("<ins>") + escaped(run) + QStringLiteral("</ins>");
            break;
        case dtl::SES_DELETE:
            out += QStringLiteral("<del>") + escaped(run) + QStringLiteral("</del>");
            break;
        default:
            out += escaped(run);
            break;
        }
        run.clear();
    };
    for (const auto &[c, info] : diff.getSes().getSequence()) {
        // A change of kind ends the current run, so each tag wraps a whole run rather than a
        // single character.
        if (info.type != runKind) {
            flush();
            runKind = info.type;
        }
        run.push_back(c);
    }
    // The loop only flushes on a change of kind, so the last run still needs output here.
    flush();
    return out;
}

} // namespace mv

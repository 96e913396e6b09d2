#include "search/searchindex.h"

#include "text/gbkcodec.h"

#include <algorithm>
#include <cstring>

std::optional<SearchIndex::Slots> SearchIndex::searchWords(const QStringList &words) const
{
    std::vector<QByteArray> needles;
    for (const QString &w : words)
        needles.push_back(mv::GbkCodec::encode(w));
    Slots found;
    if (needles.empty()) {
        std::optional<Slots> all = search(QByteArray());
        if (!all)
            return std::nullopt;
        found = std::move(*all);
    }
    // The documents that hold every word: each word's slots, intersected.
    for (size_t i = 0; i < needles.size(); ++i) {
        std::optional<Slots> hits = search(needles[i]);
        if (!hits)
            return std::nullopt;
        if (!std::is_sorted(hits->begin(), hits->end()))
            std::sort(hits->begin(), hits->end());
        if (i == 0) {
            found = std::move(*hits);
        } else {
            Slots both;
            both.reserve(std::min(found.size(), hits->size()));
            std::set_intersection(found.begin(), found.end(), hits->begin(), hits->end(), std::back_inserter(both));
            found = std::move(both);
        }
        if (found.empty())
            return found;
    }

    // Those whose title holds every word first, then the others; each part
    // newest (highest id) first. A title is read only when its marks allow
    // the words.
    quint32 wanted = 0;
    for (const QByteArray &n : needles)
        wanted |= titleMarksOf(n.constData(), n.size());
    Slots inTitle, rest;
    for (const quint32 slot : found) {
        bool hit = !needles.empty() && (titleMarks(slot) & wanted) == wanted;
        if (hit) {
            Text t = text(slot);
            if (const void *end = std::memchr(t.data, '\n', size_t(t.size)))
                t.size = static_cast<const char *>(end) - t.data;
            for (const QByteArray &n : needles)
                if (firstHit(t, n, 0, false) < 0) {
                    hit = false;
                    break;
                }
        }
        (hit ? inTitle : rest).push_back(slot);
    }
    if (damaged())
        return std::nullopt;
    // Slots ascending; documents are mostly put in the order of their ids,
    // so the order wanted is most often the slots' turned round.
    const auto newestFirst = [this](Slots &part) {
        const bool idsAscend =
            std::is_sorted(part.begin(), part.end(), [this](quint32 a, quint32 b) { return idOf(a) < idOf(b); });
        if (idsAscend)
            std::reverse(part.begin(), part.end());
        else
            std::sort(part.begin(), part.end(), [this](quint32 a, quint32 b) { return idOf(a) > idOf(b); });
    };
    newestFirst(inTitle);
    newestFirst(rest);
    inTitle.insert(inTitle.end(), rest.begin(), rest.end());
    return inTitle;
}

std::optional<QByteArray> SearchIndex::contentOf(qint64 id) const
{
    const std::optional<quint32> slot = slotOfId(id);
    if (!slot)
        return std::nullopt;
    const Text t = text(*slot);
    return QByteArray(t.data, t.size);
}

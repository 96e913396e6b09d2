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

    // Those whose title holds every word first, then the others; each
    // part newest (highest id) first.
    struct Keyed {
        bool inTitle;
        qint64 id;
        quint32 slot;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    for (const quint32 slot : found) {
        bool inTitle = !needles.empty();
        if (inTitle) {
            Text t = text(slot);
            if (const void *end = std::memchr(t.data, '\n', size_t(t.size)))
                t.size = static_cast<const char *>(end) - t.data;
            for (const QByteArray &n : needles)
                if (firstHit(t, n, 0, false) < 0) {
                    inTitle = false;
                    break;
                }
        }
        keyed.push_back({inTitle, idOf(slot), slot});
    }
    if (damaged())
        return std::nullopt;
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.inTitle != b.inTitle ? a.inTitle : a.id > b.id;
    });
    Slots out;
    out.reserve(keyed.size());
    for (const Keyed &k : keyed)
        out.push_back(k.slot);
    return out;
}

std::optional<QByteArray> SearchIndex::contentOf(qint64 id) const
{
    const std::optional<quint32> slot = slotOfId(id);
    if (!slot)
        return std::nullopt;
    const Text t = text(*slot);
    return QByteArray(t.data, t.size);
}

#pragma once

// The posting lists: each key's documents as gaps, seven bits a byte, in
// memory (Postings) and as read from the file and memory together
// (ListRef). In the file a list that names more than one slot in eight is
// a bitmap instead, a bit per slot, which is then the smaller (and the
// quicker to read). For the index's own files.

#include "search/searchindex.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

#include <vector>

// Document hits in ascending order, each as its distance from the slot
// after the previous one, seven bits a byte.
struct SearchIndex::Postings {
    std::vector<quint8> bytes;
    quint32 next = 0; // the slot after the last one added
    quint32 count = 0;

    void add(quint32 slot)
    {
        if (count && next == slot + 1)
            return; // this document already
        quint32 gap = slot - next;
        while (gap >= 0x80) {
            bytes.push_back(quint8(gap | 0x80));
            gap >>= 7;
        }
        bytes.push_back(quint8(gap));
        next = slot + 1;
        ++count;
    }

    static quint32 readGap(const quint8 *&p)
    {
        quint32 gap = 0;
        int shift = 0;
        quint8 b;
        do {
            b = *p++;
            gap |= quint32(b & 0x7F) << shift;
            shift += 7;
        } while (b & 0x80);
        return gap;
    }

    void decode(std::vector<quint32> &out) const
    {
        out.clear();
        out.reserve(count);
        quint32 slot = 0;
        const quint8 *p = bytes.data();
        const quint8 *end = p + bytes.size();
        while (p < end) {
            slot += readGap(p);
            out.push_back(slot);
            ++slot;
        }
    }

    // Keeps the hits of in that this list holds.
    void intersect(std::vector<quint32> &in) const
    {
        size_t kept = 0;
        size_t i = 0;
        quint32 slot = 0;
        const quint8 *p = bytes.data();
        const quint8 *end = p + bytes.size();
        while (p < end && i < in.size()) {
            slot += readGap(p);
            while (i < in.size() && in[i] < slot)
                ++i;
            if (i < in.size() && in[i] == slot)
                in[kept++] = in[i++];
            ++slot;
        }
        in.resize(kept);
    }
};

// A file's list of this size (FileKey::size) is a bitmap of
// size & ~BitmapList bytes.
constexpr quint32 BitmapList = 0x80000000u;

// One key's hits: the file's part (slots below its limit), then the
// memory's (slots after them), so the whole stays ascending.
struct SearchIndex::ListRef {
    const quint8 *base = nullptr;
    const quint8 *baseEnd = nullptr;
    quint32 baseCount = 0;
    quint32 baseLimit = 0; // a damaged file names no slot past its own
    bool bitmap = false; // the file's part is a bit per slot
    const Postings *delta = nullptr;

    bool hasBit(quint32 slot) const
    {
        const quint64 byte = slot >> 3;
        return byte < quint64(baseEnd - base) && (base[byte] >> (slot & 7) & 1);
    }

    explicit operator bool() const { return base || delta; }
    bool operator==(const ListRef &o) const { return base == o.base && delta == o.delta; }
    quint32 count() const { return baseCount + (delta ? delta->count : 0); }

    // Reads one gap, never past end (a damaged file may end in the middle
    // of one); false at the end.
    static bool readGap(const quint8 *&p, const quint8 *end, quint32 &gap)
    {
        gap = 0;
        int shift = 0;
        while (p < end) {
            const quint8 b = *p++;
            gap |= quint32(b & 0x7F) << (shift & 31);
            shift += 7;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    void decode(std::vector<quint32> &out) const
    {
        out.clear();
        out.reserve(count());
        if (bitmap) {
            // Eight bytes at a time; their set bits, lowest first.
            const size_t bytes = size_t(baseEnd - base);
            for (size_t at = 0; at < bytes; at += 8) {
                quint64 word = 0;
                std::memcpy(&word, base + at, std::min<size_t>(8, bytes - at));
                while (word) {
                    const auto slot = quint32(at * 8 + size_t(__builtin_ctzll(word)));
                    if (slot >= baseLimit)
                        break;
                    out.push_back(slot);
                    word &= word - 1;
                }
            }
        }
        quint32 slot = 0;
        quint32 gap;
        for (const quint8 *p = bitmap ? nullptr : base; p && readGap(p, baseEnd, gap);) {
            slot += gap;
            if (slot >= baseLimit || slot < gap)
                break;
            out.push_back(slot);
            ++slot;
        }
        if (delta) {
            std::vector<quint32> more;
            delta->decode(more);
            out.insert(out.end(), more.begin(), more.end());
        }
    }

    // Keeps the hits of in that this list holds.
    void intersect(std::vector<quint32> &in) const
    {
        size_t kept = 0;
        size_t i = 0;
        if (bitmap) {
            for (; i < in.size() && in[i] < baseLimit; ++i)
                if (hasBit(in[i]))
                    in[kept++] = in[i];
        }
        quint32 slot = 0;
        quint32 gap;
        for (const quint8 *p = bitmap ? nullptr : base; p && i < in.size() && readGap(p, baseEnd, gap);) {
            slot += gap;
            if (slot >= baseLimit || slot < gap)
                break;
            while (i < in.size() && in[i] < slot)
                ++i;
            if (i < in.size() && in[i] == slot)
                in[kept++] = in[i++];
            ++slot;
        }
        if (delta) {
            // The memory's slots all come after the file's.
            while (i < in.size() && in[i] < baseLimit)
                ++i;
            std::vector<quint32> rest(in.begin() + qsizetype(i), in.end());
            delta->intersect(rest);
            for (const quint32 s : rest)
                in[kept++] = s;
        }
        in.resize(kept);
    }
};

#pragma once

// The index's view of stored text: each character as a number, pairs of
// neighbours as keys, the synchronisation points that let a search start
// inside a content, and the byte search that finds a needle.

#include "text/gbkcodec.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <limits>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv::textscan {

// A character as a number: its bytes, plus one so that no character is 0
// (a pair's key keeps its first character in the upper half).
inline quint32 charCode(const char *data, qsizetype size, qsizetype pos, int &len)
{
    len = mv::GbkCodec::charLength(data, size, pos);
    const auto *u = reinterpret_cast<const uchar *>(data + pos);
    switch (len) {
    case 1:
        return quint32(u[0]) + 1;
    case 2:
        return ((quint32(u[0]) << 8) | u[1]) + 1;
    default:
        return ((quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3]) + 1;
    }
}

inline quint64 pairKey(quint32 first, quint32 second) { return (quint64(first) << 32) | second; }

// TYPEID is a 32-bit integer: this is none of them.
constexpr qint64 NoType = std::numeric_limits<qint64>::min();
constexpr int SyncShift = 6; // 64-byte blocks

// Single characters of one or two bytes, and pairs of single-byte
// characters (the markup), sit in a table; the rest in a hash.
constexpr qint32 DirectSingles = 0x10000;
constexpr qint32 DirectSize = DirectSingles + 256 * 256;

inline int directSlot(quint64 key)
{
    if (key < quint64(DirectSingles))
        return int(key);
    const quint64 first = key >> 32;
    const quint64 second = key & 0xFFFFFFFFu;
    if (first >= 1 && first <= 256 && second >= 1 && second <= 256)
        return DirectSingles + int((first - 1) * 256 + (second - 1));
    return -1;
}

inline quint64 directKey(int slot)
{
    return slot < DirectSingles
        ? quint64(slot)
        : pairKey(quint32((slot - DirectSingles) / 256 + 1), quint32((slot - DirectSingles) % 256 + 1));
}

inline qsizetype syncSize(qsizetype contentSize) { return (contentSize + (1 << SyncShift) - 1) >> SyncShift; }

// Walks the characters of content: tells single each character's code and
// pair each pair of neighbours' key, and writes sync (syncSize bytes).
// Returns whether the content is irregular (see SearchIndex::Document).
template<typename Single, typename Pair>
bool scanText(const char *data, qsizetype size, char *sync, Single &&single, Pair &&pair)
{
    const qsizetype blocks = syncSize(size);
    qsizetype block = 0;
    quint32 previous = 0;
    bool irregular = false;
    for (qsizetype pos = 0; pos < size;) {
        while ((block << SyncShift) <= pos && block < blocks) {
            sync[block] = char(pos - (block << SyncShift));
            ++block;
        }
        int len;
        const quint32 code = charCode(data, size, pos, len);
        if (len == 4) {
            const auto b2 = uchar(data[pos + 2]);
            const auto b3 = uchar(data[pos + 3]);
            if (b2 < 0x81 || b2 == 0xFF || b3 < 0x30 || b3 > 0x39)
                irregular = true;
        }
        pos += len;
        single(code);
        if (previous)
            pair(pairKey(previous, code));
        previous = code;
    }
    // A character that runs to the end covers the last block's start.
    for (; block < blocks; ++block)
        sync[block] = char(size - (block << SyncShift));
    return irregular;
}

// The record number inside RDB$DB_KEY: the table scans in its order.
inline quint64 recordNumber(const QByteArray &dbKey)
{
    if (dbKey.size() < 8)
        return 0;
    const auto *u = reinterpret_cast<const uchar *>(dbKey.constData());
    const quint32 low = quint32(u[4]) | (quint32(u[5]) << 8) | (quint32(u[6]) << 16) | (quint32(u[7]) << 24);
    return (quint64(u[2]) << 32) | low;
}

// Where needle (two bytes or more) first occurs in text, or null. With SSE2
// sixteen places are tried at once on the needle's first and last byte.
inline const char *findBytes(const char *text, qsizetype size, const char *needle, qsizetype m)
{
    if (m > size)
        return nullptr;
#if defined(__SSE2__)
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[m - 1]);
        qsizetype i = 0;
        for (; i + m - 1 + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + m - 1));
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (std::memcmp(text + i + bit + 1, needle + 1, size_t(m - 2)) == 0)
                    return text + i + bit;
                mask &= mask - 1;
            }
        }
        return static_cast<const char *>(memmem(text + i, size_t(size - i), needle, size_t(m)));
    }
#endif
    return static_cast<const char *>(memmem(text, size_t(size), needle, size_t(m)));
}

} // namespace mv::textscan

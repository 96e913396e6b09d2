#pragma once

#include <QtGlobal>

#include <vector>

namespace mv {

// Keys to list numbers while an index is made: open addressing, no key is
// 0, each key beside its number (one cache line read a lookup).
class KeyTable
{
public:
    KeyTable() { grow(16); }

    // The number of key; make() gives it one when it has none.
    template<typename Make>
    quint32 find(quint64 key, Make &&make)
    {
        size_t i = slotOf(key);
        for (;; i = (i + 1) & mask_) {
            if (entries_[i].key == key)
                return entries_[i].value;
            if (entries_[i].key == 0)
                break;
        }
        const quint32 value = make();
        entries_[i] = {key, value};
        if (++used_ * 2 > entries_.size())
            grow(bits_ + 1);
        return value;
    }

private:
    struct Entry {
        quint64 key;
        quint32 value;
    };
    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
    void grow(int bits)
    {
        std::vector<Entry> entries(size_t(1) << bits, Entry{0, 0});
        bits_ = bits;
        mask_ = entries.size() - 1;
        for (const Entry &e : entries_) {
            if (!e.key)
                continue;
            size_t i = slotOf(e.key);
            while (entries[i].key)
                i = (i + 1) & mask_;
            entries[i] = e;
        }
        entries_.swap(entries);
    }

    std::vector<Entry> entries_;
    int bits_ = 0;
    size_t mask_ = 0;
    size_t used_ = 0;
};

} // namespace mv

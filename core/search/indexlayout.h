#pragma once

// The index file's tables as the index reads them, and the snapshot an
// index is made again from. For the index's own files.

#include "search/indexfile.h"
#include "search/searchindex.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

// The file: a header, then sections each starting on 8 bytes: the
// contents, the postings, then the tables. The tables (the rows, the
// synchronisation points, the lists' keys, the log's gaps, the ids and the
// documents) are checked against a digest when the file is opened. The
// contents and the postings, most of the file, have a digest of their own,
// checked in the background once the index is in use (bodyCheck), so that
// opening reads only what it must; until then they are read only within
// their sections' bounds, so damage there can give wrong rows for a moment
// but never a crash, and the file is only ever replaced whole. Every read
// of the tables is bounded as well: the digests find damage, not a file
// made to pass them.
struct SearchIndex::FileDoc {
    qint64 id;
    qint64 type;
    quint64 record;
    quint64 contentOffset; // in Content
    quint64 syncOffset; // in Sync
    quint32 contentSize;
    quint32 flags;
    quint32 rowOffset; // in Rows
    quint32 rowSize;
};

// The living documents by id, ascending.
struct SearchIndex::FileId {
    qint64 id;
    quint32 slot;
    quint32 reserved;
};

// A list as the file holds it: its key, where its bytes are in the
// postings, how many documents it names.
struct SearchIndex::FileKey {
    quint64 key;
    quint64 offset;
    quint32 size;
    quint32 count;
};

namespace mv::indexlayout {

// A document's flags in the file. In a Text index, the bits from
// TitleMarksShift on are its title marks.
constexpr quint32 HasContent = 1, Irregular = 2, Dead = 4;
constexpr int TitleMarksShift = 8;

struct FileGap {
    qint64 seq;
    qint64 expiresMs;
};

inline qint64 padded(qint64 n) { return (n + 7) & ~qint64(7); }

} // namespace mv::indexlayout

class SearchIndex::Snapshot
{
public:
    struct Entry {
        qint64 id;
        qint64 type;
        quint64 record;
        bool hasContent;
        bool inFile; // content and row point into file
        QByteArray content;
        QByteArray row; // as the file holds it
    };
    std::vector<Entry> entries; // natural order
    LogPosition position;
    Mode mode = Mode::Markup;
    std::shared_ptr<const mv::indexfile::View> file;
};

#pragma once

#include "store/documentstore.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <stdexcept>

// Raised when a document cannot be opened or saved for a reason of its own
// (no such row, a date that does not convert, a body too long for the
// editing surface); database failures stay mv::db::DbError.
class EEditorError : public std::runtime_error
{
public:
    explicit EEditorError(const QString &message);
    QString message() const { return message_; }

private:
    QString message_;
};

namespace mv {

// One document as the editor holds it, without any window: what the next
// Save does (add or edit) and to which stored document, what was loaded or
// last saved (to save back unchanged text as the bytes it was stored as and
// to refuse a save over a document changed elsewhere), what the close guard
// compares against, and whether the record buttons are in browse or entry
// state. It reads and writes through the store the window was given.
class DocumentSession
{
public:
    // What the next Save does; the texts are those the window has always
    // shown and compared ("Add", "Edit").
    static const QString ModeAdd;
    static const QString ModeEdit;

    // The most characters of body a stored document may have to be opened.
    // The surface's page process runs out of memory between 14.6 and 17
    // million characters of Chinese text (the text travels to it as one
    // script, is parsed and laid out; Latin text, which takes half the room
    // there, still opened at 21 million), and then shows nothing and gives
    // nothing back; this leaves a margin of about half below that.
    static constexpr qsizetype MaxBodyChars = 8 * 1024 * 1024;

    explicit DocumentSession(DocumentStore &store);

    // What a mode string names: "<category id>-Add-<category name>" starts a
    // new document in that category, "<document id>-Edit-none" opens a stored
    // one. Any other mode leaves the session with nothing to save.
    struct Opening {
        QString mode;
        QString documentId;
        QString typeId;
        QString typeName;
    };
    static Opening parseMode(const QString &mode);
    void begin(const Opening &opening);

    const QString &saveMode() const { return saveMode_; }
    const QString &documentId() const { return documentId_; }
    // The id may go into statement text: only a decimal number counts as a
    // stored document.
    bool isStored() const;

    // A stored document as read, checked before anything of it is shown.
    struct Loaded {
        QString typeId;
        QString typeName;
        QString title;
        QDate date;
        QString content;
    };
    // Reads documentId(); throws EEditorError for a bad id, a missing row, a
    // body longer than MaxBodyChars or a date that does not convert, and
    // then nothing of the session has changed. Otherwise what was read
    // becomes what Save compares against.
    Loaded load();

    // Add: a new, empty document in the category shown.
    void startNew();
    // Edit: a document never stored goes on as an add, so that what was
    // typed can still be saved.
    void startEditing();

    // The record buttons' state.
    struct RecordButtons {
        bool add;
        bool edit;
        bool cancel;
        bool del;
        bool save;
    };
    void browse() { entering_ = false; }
    void enter() { entering_ = true; }
    bool entering() const { return entering_; }
    RecordButtons recordButtons() const;

    // What Save would store, made from what the window shows. Text the user
    // did not change goes back as the bytes it was stored as, even where
    // they are no valid GBK; only what was edited is encoded anew.
    struct Draft {
        StoredText title;
        QString typeId;
        StoredText body;
    };
    Draft draft(const QString &title, const QString &typeId, const QString &body, bool bodyEdited) const;

    // Save stores something only in add or edit mode.
    bool savesSomething() const;
    // Edit mode over a document that was never stored: nothing to update.
    bool editsUnstored() const;

    // Inserts the draft as a new document; the session then edits it.
    void insert(const Draft &draft);
    // Updates the stored document. False when it had changed elsewhere since
    // it was loaded (nothing stored); throws EEditorError when it is gone.
    bool update(const Draft &draft);
    // Deletes the stored document.
    void remove();

    // What the window shows now counts as saved, for the close guard.
    void markSaved(const QString &title, const QString &typeId);
    // The title or category differ from what was last loaded or saved.
    bool fieldsChanged(const QString &title, const QString &typeId) const;

    // The close guard. Closing a window whose document has unsaved changes
    // asks first, unless the guard is lowered (a window ended as cancelled).
    // Whether anything is unsaved is asked only when that matters: it waits
    // for the editing surface.
    enum class CloseAnswer { Save, Discard, Stay };
    void setGuarded(bool guarded) { guarded_ = guarded; }
    template<typename Unsaved>
    bool closeAsks(bool shown, Unsaved unsaved) const
    {
        return guarded_ && shown && unsaved();
    }
    // Whether the window closes after the answer; after Save only once the
    // document was stored.
    static bool closesAfter(CloseAnswer answer, bool stored)
    {
        return answer == CloseAnswer::Discard || (answer == CloseAnswer::Save && stored);
    }

    QString categoryName(const QString &typeId) const;

private:
    void stored(const Draft &draft, const QByteArray &version);

    DocumentStore &store_;
    QString saveMode_;
    QString documentId_;
    bool entering_ = false;
    // What the stored document held when loaded or last saved here (see
    // mv::documentVersion); a save over anything else is refused.
    QByteArray loadedVersion_;
    // The title and body as stored when loaded or last saved here (none for
    // a document not stored yet).
    QByteArray storedTitle_;
    std::optional<QByteArray> storedBody_;
    // The title and category as last loaded or saved, for the close guard.
    QString savedTitle_;
    QString savedTypeId_;
    bool guarded_ = true;
};

} // namespace mv

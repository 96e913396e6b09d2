/*
 * Holds one editor document's state apart from any window. parseMode splits a mode string and
 * begin records its mode and id; load checks the stored row and records its bytes and version;
 * draft builds what Save stores from the window's fields. insert or update then writes through the
 * store, and stored() makes the result the new baseline. saveMode_ decides what Save does.
 * storedTitle_ and storedBody_ let unchanged text go back as its stored bytes, and loadedVersion_
 * is what update sends so that a row changed elsewhere is refused.
 */
#include "documentsession.h"

#include "store/categorytree.h"

#include <QRegularExpression>

// message() returns the QString as given; what() holds its UTF-8 form from toStdString.
EEditorError::EEditorError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}

namespace mv {

const QString DocumentSession::ModeAdd = QStringLiteral("Add");
const QString DocumentSession::ModeEdit = QStringLiteral("Edit");

namespace {

const QString TooLargeText =
    QStringLiteral("编号为 %1 的文档有 %2 MB，太大了，编辑区显示不了，所以没有打开，文档本身没有改动");

bool isDecimalId(const QString &s)
{
    // Anchored at both ends, so the whole string must be 1 to 18 ASCII digits: "42" matches, "",
    // "4 2" and "42;" do not, and any match stays below 10^18.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(s).hasMatch();
}

} // namespace

DocumentSession::DocumentSession(DocumentStore &store) : store_(store) {}

// Example: "42-Add-Letters" gives mode "Add", typeId "42", typeName "Letters"; "7-Edit-none" gives
// mode "Edit", documentId "7". QStringList::value returns an empty string past the end, so a
// string with no '-' gives an empty mode and neither branch runs.
DocumentSession::Opening DocumentSession::parseMode(const QString &mode)
{
    const QStringList pieces = SplitString(mode, QLatin1Char('-'));
    Opening o;
    o.mode = pieces.value(1);
    if (o.mode == ModeAdd) {
        o.typeId = pieces.value(0);
        o.typeName = pieces.value(2);
    } else if (o.mode == ModeEdit) {
        o.documentId = pieces.value(0);
    }
    return o;
}

// Only the mode and id are taken; a mode other than Add or Edit makes savesSomething() false.
void DocumentSession::begin(const Opening &opening)
{
    saveMode_ = opening.mode;
    documentId_ = opening.documentId;
}

bool DocumentSession::isStored() const { return isDecimalId(documentId_); }

// The checks run in order (id, row, size, date), and each one throws before any member is
// assigned, so a failed load leaves the session as it was.
DocumentSession::Loaded DocumentSession::load()
{
    // The id goes into the statement text; only a decimal number may.
    if (!isStored())
        throw EEditorError(QStringLiteral("无效的文档编号: %1").arg(documentId_));

    const std::optional<StoredDocument> stored = store_.document(documentId_);
    if (!stored)
        throw EEditorError(QStringLiteral("编号为 %1 的文档不存在").arg(documentId_));
    // Checked before anything of it is shown: nothing of a document the
    // surface cannot hold is put in the window, so nothing can be saved
    // over it.
    if (stored->content.size() > MaxBodyChars)
        throw EEditorError(TooLargeText.arg(
            documentId_, QString::number(double(stored->contentBytes.size()) / (1024 * 1024), 'f', 1)));
    const QDate date = QDate::fromString(stored->date, Qt::ISODate);
    if (!date.isValid())
        throw EEditorError(QStringLiteral("'%1' is not a valid date").arg(stored->date));

    Loaded loaded{stored->typeId, store_.categoryName(stored->typeId), stored->title, date, stored->content};
    storedTitle_ = stored->titleBytes;
    storedBody_ = stored->contentBytes;
    // The version is taken from the decoded title, category and content, the same values returned
    // to the window.
    loadedVersion_ = documentVersion(loaded.title, loaded.typeId, loaded.content);
    return loaded;
}

void DocumentSession::startNew()
{
    saveMode_ = ModeAdd;
    storedTitle_.clear();
    // With no stored body, draft() encodes whatever body is shown anew.
    storedBody_.reset();
}

void DocumentSession::startEditing() { saveMode_ = documentId_.isEmpty() ? ModeAdd : ModeEdit; }

DocumentSession::RecordButtons DocumentSession::recordButtons() const
{
    // Entering: only Cancel and Save. Browsing: Add and Edit, plus Delete once there is a document
    // id.
    if (entering_)
        return {false, false, true, false, true};
    // Nothing to delete before the document has been stored.
    return {true, true, false, !documentId_.isEmpty(), false};
}

DocumentSession::Draft DocumentSession::draft(const QString &title, const QString &typeId, const QString &body,
                                              bool bodyEdited) const
{
    // Body: a document never stored encodes the shown text; an unedited one sends back exactly the
    // loaded bytes without looking at the shown text; an edited one is compared against them.
    return {StoredText::unlessChanged(title, storedTitle_), typeId,
            !storedBody_      ? StoredText(body)
                : !bodyEdited ? StoredText::asLoaded(*storedBody_)
                              : StoredText::unlessChanged(body, *storedBody_)};
}

bool DocumentSession::savesSomething() const { return saveMode_ == ModeAdd || saveMode_ == ModeEdit; }

bool DocumentSession::editsUnstored() const { return saveMode_ == ModeEdit && !isStored(); }

void DocumentSession::stored(const Draft &draft, const QByteArray &version)
{
    loadedVersion_ = version;
    storedTitle_ = draft.title.bytes();
    // The saved draft becomes the baseline that the next draft() and update() compare against.
    storedBody_ = draft.body.bytes();
}

void DocumentSession::insert(const Draft &draft)
{
    QByteArray version;
    // The store's new id replaces documentId_, so isStored() and the Delete button follow it from
    // now on.
    documentId_ = store_.insertDocument(draft.title, draft.typeId, draft.body, &version);
    stored(draft, version);
}

bool DocumentSession::update(const Draft &draft)
{
    QByteArray version;
    // The update is conditional on loadedVersion_. On ChangedSinceLoaded the baseline is left
    // untouched, so every later update is refused as well until a fresh load.
    switch (store_.updateLoadedDocument(documentId_, loadedVersion_, draft.title, draft.typeId, draft.body, &version)) {
    case UpdateResult::Stored:
        stored(draft, version);
        return true;
    case UpdateResult::Missing:
        // An update that met no row stored nothing; that is not a success.
        throw EEditorError(QStringLiteral("编号为 %1 的文档已经不存在，修改没有保存。").arg(documentId_));
    case UpdateResult::ChangedSinceLoaded:
        break;
    }
    return false;
}

void DocumentSession::remove() { store_.deleteDocument(documentId_); }

void DocumentSession::markSaved(const QString &title, const QString &typeId)
{
    // Kept as the window's QStrings, separate from the stored bytes, because the close guard
    // compares shown text.
    savedTitle_ = title;
    savedTypeId_ = typeId;
}

bool DocumentSession::fieldsChanged(const QString &title, const QString &typeId) const
{
    return title != savedTitle_ || typeId != savedTypeId_;
}

QString DocumentSession::categoryName(const QString &typeId) const { return store_.categoryName(typeId); }

} // namespace mv

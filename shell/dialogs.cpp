/*
 * Routes every message and question box through run, which either passes the Box to an installed
 * handler or builds a QMessageBox for its kind and maps the pressed button back onto
 * Dialogs::Answer. The title and the handler live in function-local statics that all calls share,
 * so a handler installed by setHandler, such as the one DialogRecorder installs while it lives,
 * answers every box until it is replaced. The public functions only fill a Box and narrow run's
 * int to a bool or an Answer.
 */
#include "dialogs.h"

#include "modality.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace mv {

namespace {
QString &titleStore()
{
    static QString title;
    return title;
}

Dialogs::Handler &handlerStore()
{
    static Dialogs::Handler handler;
    return handler;
}

int run(const Dialogs::Box &box)
{
    // With a handler no widget is made; its int is returned unchanged and narrowed by the calling
    // function.
    if (handlerStore())
        return handlerStore()(box);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // Boxes belong to whatever window is active, except Notice, which is shown without an owner.
    QWidget *owner = QApplication::activeWindow();
    switch (box.kind) {
    case Dialogs::Kind::Info:
        break;
    case Dialogs::Kind::Error:
        icon = QMessageBox::Critical;
        break;
    case Dialogs::Kind::Question:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case Dialogs::Kind::Notice:
        icon = QMessageBox::Information;
        owner = nullptr;
        break;
    case Dialogs::Kind::SaveQuestion:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        break;
    case Dialogs::Kind::ConflictQuestion:
        icon = QMessageBox::Warning;
        buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        break;
    case Dialogs::Kind::DraftQuestion:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Open | QMessageBox::Discard | QMessageBox::Cancel;
        break;
    }
    QMessageBox mb(icon, box.caption, box.text, buttons, owner);
    if (box.kind == Dialogs::Kind::Question)
        mb.setDefaultButton(QMessageBox::Ok);
    // Both three-button kinds reuse Save and Discard with new labels; for a conflict, Save means
    // reload and Discard means save as new, and Cancel is the default, so Enter picks neither.
    if (box.kind == Dialogs::Kind::SaveQuestion || box.kind == Dialogs::Kind::ConflictQuestion) {
        const bool save = box.kind == Dialogs::Kind::SaveQuestion;
        mb.button(QMessageBox::Save)->setText(save ? QStringLiteral("保存") : QStringLiteral("重新载入"));
        mb.button(QMessageBox::Discard)->setText(save ? QStringLiteral("不保存") : QStringLiteral("另存为新文档"));
        mb.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        mb.setDefaultButton(save ? QMessageBox::Save : QMessageBox::Cancel);
        mb.setEscapeButton(QMessageBox::Cancel);
        const int r = execModal(&mb);
        // The standard button codes are mapped onto Answer, so callers never see QMessageBox
        // values; Escape gives Cancel.
        return r == QMessageBox::Save ? Dialogs::Ok : r == QMessageBox::Discard ? Dialogs::Discard : Dialogs::Cancel;
    }
    if (box.kind == Dialogs::Kind::DraftQuestion) {
        mb.button(QMessageBox::Open)->setText(QCoreApplication::translate("Dialogs", "打开"));
        mb.button(QMessageBox::Discard)->setText(QCoreApplication::translate("Dialogs", "丢弃"));
        mb.button(QMessageBox::Cancel)->setText(QCoreApplication::translate("Dialogs", "以后再说"));
        mb.setDefaultButton(QMessageBox::Open);
        mb.setEscapeButton(QMessageBox::Cancel);
        const int r = execModal(&mb);
        return r == QMessageBox::Open ? Dialogs::Ok : r == QMessageBox::Discard ? Dialogs::Discard : Dialogs::Cancel;
    }
    // Info, Error, Notice and Question end here, and only the OK button counts as Ok.
    return execModal(&mb) == QMessageBox::Ok ? Dialogs::Ok : Dialogs::Cancel;
}
} // namespace

QString applicationTitle() { return titleStore(); }

void setApplicationTitle(const QString &title) { titleStore() = title; }

void Dialogs::info(const QString &text) { run({Kind::Info, applicationTitle(), text}); }

void Dialogs::error(const QString &text) { run({Kind::Error, applicationTitle(), errorText(text)}); }

bool Dialogs::question(const QString &text, const QString &caption)
{
    return run({Kind::Question, caption, text}) == Ok;
}

Dialogs::Answer Dialogs::saveQuestion(const QString &text, const QString &caption)
{
    const int r = run({Kind::SaveQuestion, caption, text});
    // A handler value other than Ok or Discard, for example 5 from a test, becomes Cancel.
    return r == Ok || r == Discard ? Answer(r) : Cancel;
}

Dialogs::Answer Dialogs::draftQuestion(const QString &text, const QString &caption)
{
    const int r = run({Kind::DraftQuestion, caption, text});
    return r == Ok || r == Discard ? Answer(r) : Cancel;
}

Dialogs::Answer Dialogs::conflictQuestion(const QString &text, const QString &caption)
{
    const int r = run({Kind::ConflictQuestion, caption, text});
    return r == Ok || r == Discard ? Answer(r) : Cancel;
}

void Dialogs::notice(const QString &text, const QString &caption) { run({Kind::Notice, caption, text}); }

QString Dialogs::errorText(const QString &text)
{
    // The comparison is by UTF-16 code unit: "disk full" becomes "disk full.", while text ending
    // in "!" (which sorts before ".") or in "." itself is left as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

Dialogs::Handler Dialogs::setHandler(Handler handler)
{
    // The old handler is moved out before the new one is moved in, so the caller gets it back
    // whole to restore later.
    Handler previous = std::move(handlerStore());
    handlerStore() = std::move(handler);
    return previous;
}

DialogRecorder::DialogRecorder()
{
    // The lambda captures this, which is why copying is deleted; the destructor puts back whatever
    // handler was installed before.
    previous_ = Dialogs::setHandler([this](const Dialogs::Box &box) {
        boxes_.append(box);
        return answers_.isEmpty() ? int(Dialogs::Ok) : answers_.takeFirst();
    });
}

DialogRecorder::~DialogRecorder() { Dialogs::setHandler(std::move(previous_)); }

QStringList DialogRecorder::lines() const
{
    // Indexed by int(Kind), so these names must stay in the order of the Kind enumerators.
    static const char *const names[] = {"info", "error", "question", "notice", "savequestion", "conflictquestion",
                                          "draftquestion"};
    QStringList out;
    for (const Dialogs::Box &b : boxes_)
        out.append(QString::fromLatin1(names[int(b.kind)]) + QLatin1Char('|') + b.caption + QLatin1Char('|') + b.text);
    return out;
}

} // namespace mv

/*
 * Reports, in one box, the draft files the folder could not read for this database, then asks the
 * user about each readable draft in turn. Each question gives the draft's title, its local time,
 * and whether it is new or a change to an existing document. Ok hands the file and draft to the
 * caller's open callback. Discard deletes the file only after a second confirmation, and Cancel
 * leaves it for next time. The listing is read once per call.
 */
#include "draftoffer.h"

#include "dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace mv {

namespace {
QString text(const char *source) { return QCoreApplication::translate("DraftOffer", source); }

// The damaged files named in one box; the rest counted.
constexpr int MostNamed = 5;
} // namespace

int offerDrafts(const QString &database, const DraftFolder &folder,
                const std::function<void(const QString &file, const Draft &draft)> &open)
{
    const DraftFolder::Listing listing = folder.list(database);
    if (!listing.skipped.isEmpty()) {
        QStringList lines;
        // With eight unreadable files, the first five are named, and one line after them counts
        // the remaining three.
        for (const DraftFolder::Skipped &s : listing.skipped.mid(0, MostNamed))
            lines.append(QDir::toNativeSeparators(s.file) + QStringLiteral("：") + s.why);
        if (listing.skipped.size() > MostNamed)
            lines.append(text("……另有 %1 个").arg(listing.skipped.size() - MostNamed));
        Dialogs::info(text("下面的草稿文件无法读取，没有打开，文件保留在原处：\n") + lines.join(QLatin1Char('\n')));
    }
    for (const DraftFolder::Found &found : listing.drafts) {
        const Draft &d = found.draft;
        const QString title = d.title.trimmed().isEmpty() ? text("（无标题）") : d.title;
        const QString when = d.written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString kind = d.isNew() ? text("新文档") : text("文档 %1 的修改").arg(d.documentId);
        const QString question =
            text("上次有没有保存的工作留下了草稿：\n标题：%1\n时间：%2\n（%3）\n\n"
                 "打开：在编辑窗口里打开它，继续编辑和保存；\n丢弃：删除这份草稿；\n以后再说：下次启动时再问。")
                .arg(title, when, kind);
        switch (Dialogs::draftQuestion(question, text("恢复草稿"))) {
        case Dialogs::Ok:
            open(found.file, d);
            break;
        case Dialogs::Discard:
            if (Dialogs::question(text("确定丢弃草稿“%1”吗？丢弃以后无法找回。").arg(title), text("丢弃草稿"))
                && !DraftFolder::remove(found.file))
                Dialogs::error(text("草稿文件没有删除：%1").arg(QDir::toNativeSeparators(found.file)));
            break;
        case Dialogs::Cancel:
            break;
        }
    }
    // Counts every readable draft offered, whatever the answer was; unreadable files are not
    // counted.
    return int(listing.drafts.size());
}

} // namespace mv

/*
 * Shows a document's kept versions in a list beside a read-only editing surface and can restore
 * the chosen one. Choosing a row or toggling the marks box reads that version again and shows
 * either its HTML or a coloured difference of its visible text against the document as stored now.
 * restoreChosen() asks first, restores through Versions, then accepts the dialog, and
 * showHistoryWindow() returns whether that happened. Database errors are shown in a message and
 * leave the window open.
 */
#include "historywindow.h"

#include "UnitTemp.h"
#include "db/error.h"
#include "dialogs.h"
#include "store/UnitDM.h"
#include "text/textdiff.h"
#include "text/visibletext.h"
#include "uHtmlEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mv {

namespace {

QString when(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// The colours go in as font attributes: the view's pages take no style
// sheets, and <ins> and <del> are already underlined and struck through.
QString coloured(QString marked)
{
    // Each opening tag gets a font inside it and each closing tag a closing font before it, so
    // nesting stays balanced: "<ins>x</ins>" becomes "<ins><font color="#008000">x</font></ins>".
    marked.replace(QLatin1String("<ins>"), QLatin1String("<ins><font color=\"#008000\">"));
    marked.replace(QLatin1String("</ins>"), QLatin1String("</font></ins>"));
    marked.replace(QLatin1String("<del>"), QLatin1String("<del><font color=\"#C00000\">"));
    marked.replace(QLatin1String("</del>"), QLatin1String("</font></del>"));
    return marked;
}

} // namespace

QString historyDifferenceHtml(const QString &versionHtml, const QString &currentHtml)
{
    // Both sides are reduced to visible text first, so the difference is in the words shown, not
    // in the markup, and the result is one paragraph.
    return QStringLiteral("<BODY><P>") + coloured(markedDifference(visibleText(versionHtml), visibleText(currentHtml)))
        + QStringLiteral("</P></BODY>");
}

QString historySizeText(qint64 bytes)
{
    // Under 1024 bytes the size is in whole bytes; from there it is in kilobytes with one decimal,
    // so 1536 gives "1.5 KB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

HistoryWindow::HistoryWindow(TmvlabDm &dm, const QString &documentId, QWidget *parent)
    : QDialog(parent),
      dm_(dm),
      documentId_(documentId),
      list_(new QTreeWidget(this)),
      marks_(new QCheckBox(tr("标出改动"), this)),
      restore_(nullptr),
      view_(nullptr)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("历史版本"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(860, 560);

    list_->setObjectName(QStringLiteral("HistoryList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({tr("时间"), tr("标题"), tr("大小")});
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);

    // The version is shown on the editing surface, read-only: the same
    // sandbox as the editor's (no script, no network, no local files).
    view_ = new THtmlEdit(this);
    view_->setObjectName(QStringLiteral("HistoryView"));
    view_->setCharSet(QStringLiteral("gb2312"));
    // The folder is derived from the database's name, so pictures kept for that database show in
    // the version.
    view_->setImageFolder(TfmTemp::ImageFolderFor(dm_.IBDatabaseMV.databaseName()));
    view_->setReadOnly(true);

    auto *split = new QSplitter(this);
    split->addWidget(list_);
    split->addWidget(view_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 560});

    marks_->setObjectName(QStringLiteral("HistoryMarks"));
    auto *buttons = new QDialogButtonBox(this);
    restore_ = buttons->addButton(tr("恢复此版本"), QDialogButtonBox::ActionRole);
    restore_->setObjectName(QStringLiteral("HistoryRestore"));
    buttons->addButton(QDialogButtonBox::Close);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(marks_);
    bottom->addWidget(buttons, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);

    connect(list_, &QTreeWidget::currentItemChanged, this, &HistoryWindow::showChosen);
    connect(marks_, &QCheckBox::toggled, this, &HistoryWindow::showChosen);
    connect(restore_, &QPushButton::clicked, this, &HistoryWindow::restoreChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Called after the connections, so choosing the first row goes through currentItemChanged and
    // shows it.
    reload();
}

qint64 HistoryWindow::chosenVersion() const
{
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // A missing current item gives row -1 and id 0, which the callers read as nothing chosen.
    return row >= 0 && size_t(row) < versions_.size() ? versions_[size_t(row)].id : 0;
}

void HistoryWindow::reload()
{
    list_->clear();
    versions_.clear();
    try {
        // On failure versions_ stays empty after the clear, so the list comes up empty.
        versions_ = Versions(dm_.store(), dm_.IBDatabaseMV).list(documentId_);
    } catch (const db::DbError &e) {
        Dialogs::error(tr("读取历史版本失败：") + e.message());
    }
    for (const VersionInfo &v : versions_)
        list_->addTopLevelItem(new QTreeWidgetItem({when(v.keptAt), v.title, historySizeText(v.size)}));
    // With no rows nothing changes the current item, so showChosen() is called directly to clear
    // the view and disable the restore button.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    else
        showChosen();
}

void HistoryWindow::showChosen()
{
    const qint64 id = chosenVersion();
    restore_->setEnabled(id != 0);
    // This empty body stays shown when nothing is chosen, the version is gone, or reading fails.
    QString html = QStringLiteral("<BODY></BODY>");
    try {
        Versions versions(dm_.store(), dm_.IBDatabaseMV);
        if (const std::optional<StoredDocument> version = id ? versions.read(id) : std::nullopt) {
            if (marks_->isChecked()) {
                const std::optional<StoredDocument> current = dm_.store().document(documentId_);
                // A document no longer stored is compared against empty text.
                html = historyDifferenceHtml(version->content, current ? current->content : QString());
            } else {
                html = version->content;
            }
        }
    } catch (const db::DbError &e) {
        Dialogs::error(tr("读取历史版本失败：") + e.message());
    }
    shown_ = html;
    view_->setHTML(html);
}

bool HistoryWindow::restoreChosen()
{
    const qint64 id = chosenVersion();
    if (id == 0)
        return false;
    // A non-zero id means the current row lies inside versions_, so this index is in range.
    const QString at = when(versions_[size_t(list_->indexOfTopLevelItem(list_->currentItem()))].keptAt);
    if (!Dialogs::question(tr("确定要恢复 %1 的版本吗？现在的文字会另存为一个历史版本。").arg(at), tr("恢复此版本")))
        return false;
    try {
        // false means the version or the document is gone; the list is read again to match the
        // store.
        if (!Versions(dm_.store(), dm_.IBDatabaseMV).restore(documentId_, id)) {
            Dialogs::error(tr("这个版本或文档已经不在了，没有恢复"));
            reload();
            return false;
        }
    } catch (const InputError &e) {
        Dialogs::error(e.message());
        return false;
    } catch (const db::DbError &e) {
        Dialogs::error(tr("恢复失败：") + e.message());
        return false;
    }
    // Set before accept() so that restored() is already true when exec() returns.
    restored_ = true;
    accept();
    return true;
}

bool showHistoryWindow(TmvlabDm &dm, const QString &documentId, bool unsavedChanges, QWidget *parent)
{
    // With unsaved edits the window is not opened and no restore is reported.
    if (unsavedChanges) {
        Dialogs::info(HistoryWindow::tr("文档有尚未保存的修改，请先保存或取消，再查看历史版本。"));
        return false;
    }
    HistoryWindow window(dm, documentId, parent);
    window.exec();
    return window.restored();
}

} // namespace mv

// The editor window's widgets and their places: the banner, the record
// buttons, the category and title fields, the formatting bar and the
// editing surface, each under the object name the program has always given
// it. What they do is in UnitTemp.cpp.

#include "UnitTemp.h"

#include "store/UnitDM.h"
#include "bodykeeper.h"
#include "bytelimit.h"
#include "dialogs.h"
#include "editorpictures.h"
#include "findbar.h"
#include "db/fbsql.h"
#include "gradientpanel.h"
#include "linkopener.h"
#include "pictures.h"
#include "store/schema.h"
#include "uHtmlEdit.h"
#include "windowframe.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor LabelColour(0x21, 0x5A, 0x89);
const QColor BannerStart(0x23, 0x5E, 0x8D);
const QColor BannerStop(0x62, 0xA4, 0xD9);

void colourLabel(QLabel *l)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, LabelColour);
    l->setPalette(p);
}

} // namespace

QString TfmTemp::Caption()
{
    return QStringLiteral("添加修改文档  TellbyMorvane软件工作室  Email: morvane@tellby.example");
}

QString TfmTemp::ImageFilter() { return mv::FormatBar::imageFilter(); }
QString TfmTemp::ImageFilterForDialog() { return mv::FormatBar::imageFilterForDialog(); }
QStringList TfmTemp::FontSizeItems() { return mv::FormatBar::fontSizeItems(); }
QStringList TfmTemp::FontNamesFrom(const QStringList &families) { return mv::FormatBar::fontNamesFrom(families); }

QString TfmTemp::ImageFolderFor(const QString &databasePath)
{
    // A database on a server has no folder here: its pictures stay in the
    // user's data folder on each machine.
    const QString dir = mv::db::isServerName(databasePath)
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : QFileInfo(databasePath).absolutePath();
    return QDir::toNativeSeparators(dir + QStringLiteral("/images/"));
}

void TfmTemp::buildWindow()
{
    setObjectName(QStringLiteral("fmTemp"));
    setWindowTitle(Caption());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setSizeGripEnabled(true);
    resize(mv::clientSizeForOuter(QSize(839, 623)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RzPanel1 = new mv::GradientPanel(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setGradient(BannerStart, BannerStop);
    RzPanel1->setFixedHeight(53);
    Image1 = new QLabel(RzPanel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(mv::pictures::banner().scaled(283, 53, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    Image1->setGeometry(0, 0, 283, 53);
    layout->addWidget(RzPanel1);

    buildRecordBand();
    layout->addWidget(RzPanel2);
    buildFieldBand();
    layout->addWidget(RzPanel4);
    formatBar_ = new mv::FormatBar(this, [this](std::function<void()> run) { return command(std::move(run)); });
    ToolBar1 = formatBar_->bar();
    for (int i = 0; i < mv::FormatBar::CommandCount; ++i)
        ToolButtons[i] = formatBar_->button(i);
    PageScroller2 = formatBar_->fontBoxes();
    cbbFontName = formatBar_->fontNames();
    cbFontSize = formatBar_->fontSizes();
    layout->addWidget(ToolBar1);

    RzPanel5 = new QWidget(this);
    RzPanel5->setObjectName(QStringLiteral("RzPanel5"));
    auto *l5 = new QVBoxLayout(RzPanel5);
    l5->setContentsMargins(0, 0, 0, 0);
    RzPanel6 = new QWidget(RzPanel5);
    RzPanel6->setObjectName(QStringLiteral("RzPanel6"));
    auto *l6 = new QVBoxLayout(RzPanel6);
    l6->setContentsMargins(0, 0, 0, 0);
    l5->addWidget(RzPanel6);
    HtmlEdit1 = new THtmlEdit(RzPanel6);
    HtmlEdit1->setObjectName(QStringLiteral("HtmlEdit1"));
    l6->addWidget(HtmlEdit1);
    layout->addWidget(RzPanel5, 1);
    // Hidden until asked for: it takes no room from the surface then.
    findBar_ = new mv::FindBar(HtmlEdit1, this);
    layout->addWidget(findBar_);

    RzPanel3 = new mv::GradientPanel(this);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setGradient(BannerStart, BannerStop);
    RzPanel3->setFixedHeight(22);
    layout->addWidget(RzPanel3);

    // The surface as the form stores it: the document's character set, an
    // empty body, and pictures kept beside the database so that they outlive
    // the session.
    HtmlEdit1->setCharSet(QStringLiteral("gb2312"));
    HtmlEdit1->setHTML(QStringLiteral("\r\n<BODY></BODY>"));
    HtmlEdit1->setImageFolder(ImageFolderFor(m_dm.IBDatabaseMV.databaseName()));
    formatBar_->attach(HtmlEdit1);
    formatBar_->ensureImageFolder();
    keeper_ = new mv::BodyKeeper(HtmlEdit1, this);
    // A link whose text says something else than where it leads opens only
    // once its address was shown.
    HtmlEdit1->Links()->setConfirm([](const QUrl &address) {
        return mv::Dialogs::question(QStringLiteral("这个链接指向：\n%1\n要打开它吗？").arg(address.toString()),
                                     QStringLiteral("打开链接"));
    });

    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TfmTemp::buildRecordBand()
{
    RzPanel2 = new QWidget(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setFixedHeight(52);
    RzPanel2->setAutoFillBackground(true);
    QPalette pal = RzPanel2->palette();
    pal.setColor(QPalette::Window, QColor(0xD7, 0xE9, 0xF7));
    RzPanel2->setPalette(pal);
    auto *band = new QHBoxLayout(RzPanel2);
    band->setContentsMargins(0, 2, 0, 3);

    ToolBar2 = new QWidget(RzPanel2);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    auto *bar = new QHBoxLayout(ToolBar2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addSpacing(8);
    band->addWidget(ToolBar2);
    band->addStretch(1);

    using mv::editorpictures::Record;
    auto make = [&](const char *name, const QString &text, Record picture, void (TfmTemp::*handler)()) {
        auto *b = new QToolButton(ToolBar2);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(mv::editorpictures::recordIcon(picture));
        b->setIconSize(QSize(26, 26));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(40, 47);
        b->setEnabled(false);
        // Clicked, never focused: a key meant for the title or the body
        // would otherwise press the button (a blank: Cancel, or Save of an
        // empty document).
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, command(handler));
        bar->addWidget(b);
        return b;
    };
    sbAdd = make("sbAdd", QStringLiteral("新增"), Record::Add, &TfmTemp::sbAddClick);
    sbEdit = make("sbEdit", QStringLiteral("编辑"), Record::Edit, &TfmTemp::sbEditClick);
    sbCancel = make("sbCancel", QStringLiteral("取消"), Record::Cancel, &TfmTemp::sbCancelClick);
    sbDel = make("sbDel", QStringLiteral("删除"), Record::Delete, &TfmTemp::sbDelClick);
    sbSave = make("sbSave", QStringLiteral("保存"), Record::Save, &TfmTemp::sbSaveClick);
    sbHistory = make("sbHistory", tr("历史版本"), Record::Edit, &TfmTemp::sbHistoryClick);
    sbHistory->setFixedSize(52, 47);
}

void TfmTemp::buildFieldBand()
{
    RzPanel4 = new QWidget(this);
    RzPanel4->setObjectName(QStringLiteral("RzPanel4"));
    RzPanel4->setFixedHeight(30);
    auto *band = new QHBoxLayout(RzPanel4);
    band->setContentsMargins(6, 3, 6, 3);
    band->setSpacing(4);

    Label1 = new QLabel(QStringLiteral("类别     "), RzPanel4);
    Label1->setObjectName(QStringLiteral("Label1"));
    colourLabel(Label1);
    band->addWidget(Label1);

    // The id field lies hidden under the name field.
    auto *typeBox = new QWidget(RzPanel4);
    typeBox->setFixedSize(103, 21);
    // The name shows the category kept in the id field; only the "..."
    // button changes both. Typed text would show one category and store
    // another.
    Edit2 = new QLineEdit(typeBox);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(0, 0, 103, 21);
    Edit2->setReadOnly(true);
    edType = new QLineEdit(typeBox);
    edType->setObjectName(QStringLiteral("edType"));
    edType->setGeometry(0, 0, 103, 21);
    edType->hide();
    band->addWidget(typeBox);

    sbFindType = new QToolButton(RzPanel4);
    sbFindType->setObjectName(QStringLiteral("sbFindType"));
    sbFindType->setText(QStringLiteral("..."));
    sbFindType->setAutoRaise(true);
    sbFindType->setFixedSize(23, 22);
    connect(sbFindType, &QToolButton::clicked, this, command(&TfmTemp::sbFindTypeClick));
    band->addWidget(sbFindType);
    band->addSpacing(8);

    Label2 = new QLabel(QStringLiteral("标题 &T    "), RzPanel4);
    Label2->setObjectName(QStringLiteral("Label2"));
    colourLabel(Label2);
    band->addWidget(Label2);
    Edit1 = new QLineEdit(RzPanel4);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(406);
    mv::limitStoredBytes(Edit1, mv::TitleBytes);
    Label2->setBuddy(Edit1);
    band->addWidget(Edit1, 1);

    // The stored date is read into this hidden pair and not shown.
    Label3 = new QLabel(QStringLiteral("日期"), RzPanel4);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    DateTimePicker1 = new QDateEdit(RzPanel4);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->hide();
}

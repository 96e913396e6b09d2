// The editor's drafts of unsaved work on a real database and the real
// editing surface: typed work reaches a draft within seconds and goes on a
// save or a discard; an editor killed outright leaves its draft, and the
// start-up offer opens an editor holding it, over the stored document, or
// as a new one when that was deleted since.
#include "UnitTemp.h"
#include "dialogs.h"
#include "draftkeeper.h"
#include "draftoffer.h"
#include "editordriver.h"
#include "files/drafts.h"
#include "testdb.h"
#include "uHtmlEdit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace mvtest;

namespace {

const QString TypedTitle = QStringLiteral("改过的标题");
const QString TypedWords = QStringLiteral("刚刚输入的文字");

// The drafts of database holding text in their body.
QList<mv::DraftFolder::Found> draftsHolding(const QString &database, const QString &text)
{
    QList<mv::DraftFolder::Found> found;
    for (const mv::DraftFolder::Found &f : mv::DraftFolder().list(database).drafts) {
        if (f.draft.body.contains(text))
            found.append(f);
    }
    return found;
}

// Opens document 5, types a title and words into it, waits until its draft
// holds them and kills itself.
int runChild(const QString &database)
{
    TmvlabDm dm(database);
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), dm);
    ed.show();
    ed.sbEditClick();
    ed.Edit1->setText(TypedTitle);
    typeBody(ed, QStringLiteral("<p>%1</p>").arg(TypedWords));
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!draftsHolding(database, TypedWords).isEmpty()) {
            std::puts("WRITTEN");
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        }
        QTest::qWait(100);
    }
    return 2;
}

} // namespace

class TestDraftEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }
    void typedWorkIsKeptUntilSavedOrDiscarded_data();
    void typedWorkIsKeptUntilSavedOrDiscarded();
    void killedEditorLeavesDraftThatStartOffers();
};

void TestDraftEditor::typedWorkIsKeptUntilSavedOrDiscarded_data()
{
    QTest::addColumn<QString>("mode");
    // How the work ends: "button" saves with the record button; otherwise
    // the window is closed and the save question answered so.
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("draftLeft");
    QTest::addColumn<QString>("storedTitle");
    QTest::newRow("new document, saved with the button") << "14-Add-读书笔记"
                                                         << "button" << false << "改过的标题";
    QTest::newRow("stored document, saved at closing") << "5-Edit-none"
                                                       << "save" << false << "改过的标题";
    QTest::newRow("stored document, discarded at closing") << "5-Edit-none"
                                                           << "discard" << false << "五";
    // Stays open at the question; the window then ends without a word (the
    // program ended while the question waited): the work stays in the draft.
    QTest::newRow("stored document, left open, then ended") << "5-Edit-none"
                                                            << "stay" << true << "五";
}

void TestDraftEditor::typedWorkIsKeptUntilSavedOrDiscarded()
{
    QFETCH(QString, mode);
    QFETCH(QString, end);
    QFETCH(bool, draftLeft);
    QFETCH(QString, storedTitle);
    TestDb db;
    db.exec({"insert into type(id,parentid,typename) values(14,1,'读书笔记')",
             "insert into documents(id,title,typeid,content) values(5,'五',14,'<body>x</body>')"});
    TmvlabDm dm(db.path());
    mv::DialogRecorder boxes;
    auto ed = std::make_unique<TfmTemp>(nullptr, mode, dm);
    ed->show();
    if (ed->SaveMode == QLatin1String("Edit"))
        ed->sbEditClick();
    QVERIFY(draftsHolding(db.path(), QString()).isEmpty());
    ed->Edit1->setText(TypedTitle);
    typeBody(*ed, QStringLiteral("<p>%1</p>").arg(TypedWords));
    QTRY_COMPARE_WITH_TIMEOUT(draftsHolding(db.path(), TypedWords).size(), 1, 3 * mv::DraftKeeper::IntervalMs);
    const mv::Draft draft = draftsHolding(db.path(), TypedWords).first().draft;
    QCOMPARE(draft.title, TypedTitle);
    QCOMPARE(draft.documentId, ed->SaveMode == QLatin1String("Edit") ? QStringLiteral("5") : QString());
    QCOMPARE(draft.typeId, QStringLiteral("14"));
    QCOMPARE(draft.typeName, QStringLiteral("读书笔记"));

    if (end == QLatin1String("button")) {
        ed->sbSaveClick();
        QVERIFY(!boxes.boxes().isEmpty());
    } else {
        boxes.answerNext(end == QLatin1String("save")          ? mv::Dialogs::Ok
                             : end == QLatin1String("discard") ? mv::Dialogs::Discard
                                                               : mv::Dialogs::Cancel);
        ed->close();
        QCOMPARE(boxes.lines().value(0), SaveQuestion);
        QCOMPARE(ed->isVisible(), end == QLatin1String("stay"));
        ed->EndAsCancelled();
    }
    ed.reset();
    QCOMPARE(draftsHolding(db.path(), TypedWords).size(), draftLeft ? 1 : 0);
    QCOMPARE(db.rows(QStringLiteral("select title from documents order by id desc")).value(0), storedTitle);
    for (const mv::DraftFolder::Found &f : mv::DraftFolder().list().drafts)
        mv::DraftFolder::remove(f.file);
}

void TestDraftEditor::killedEditorLeavesDraftThatStartOffers()
{
    TestDb db;
    db.exec({"insert into type(id,parentid,typename) values(14,1,'读书笔记')",
             "insert into documents(id,title,typeid,content) values(5,'五',14,'<body>x</body>')"});
    // A draft of another database, left alone.
    mv::Draft other;
    other.database = db.dir() + QStringLiteral("/other.fdb");
    other.written = QDateTime::currentDateTimeUtc();
    const QString otherFile = mv::DraftFolder().newFile();
    QVERIFY(mv::DraftFolder().write(otherFile, other));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), db.path()});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("WRITTEN"));
    QCOMPARE(draftsHolding(db.path(), TypedWords).size(), 1);
    const QString file = draftsHolding(db.path(), TypedWords).first().file;

    TmvlabDm dm(db.path());
    const auto offer = [&](std::unique_ptr<TfmTemp> &opened) {
        return mv::offerDrafts(db.path(), mv::DraftFolder(), [&](const QString &f, const mv::Draft &d) {
            opened = mv::editorForDraft(nullptr, dm, f, d);
        });
    };
    {
        mv::DialogRecorder boxes;
        std::unique_ptr<TfmTemp> ed;
        QCOMPARE(offer(ed), 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().kind, mv::Dialogs::Kind::DraftQuestion);
        QVERIFY(boxes.boxes().first().text.contains(TypedTitle));
        QVERIFY(ed);
        ed->show();
        QCOMPARE(ed->SaveMode, QStringLiteral("Edit"));
        QCOMPARE(ed->DocumentId, QStringLiteral("5"));
        QCOMPARE(ed->Edit1->text(), TypedTitle);
        QVERIFY(bodyHtml(*ed).contains(TypedWords));
        QVERIFY(ed->HasUnsavedChanges());
        QCOMPARE(recordState(*ed).right(1), QStringLiteral("W"));
        // Ended without a word: the draft stays, in its own file.
        ed->EndAsCancelled();
    }
    QCOMPARE(draftsHolding(db.path(), TypedWords).size(), 1);
    QCOMPARE(draftsHolding(db.path(), TypedWords).first().file, file);

    // The document deleted since: the work opens as a new document in its
    // category, and saving it stores it and ends the draft.
    db.exec({"delete from documents where id=5"});
    {
        mv::DialogRecorder boxes;
        std::unique_ptr<TfmTemp> ed;
        QCOMPARE(offer(ed), 1);
        QVERIFY(ed);
        ed->show();
        QCOMPARE(ed->SaveMode, QStringLiteral("Add"));
        QCOMPARE(ed->edType->text(), QStringLiteral("14"));
        QCOMPARE(ed->Edit2->text(), QStringLiteral("读书笔记"));
        QCOMPARE(ed->Edit1->text(), TypedTitle);
        QVERIFY(bodyHtml(*ed).contains(TypedWords));
        boxes.clear();
        ed->sbSaveClick();
        QCOMPARE(boxes.lines(), QStringList{Added});
    }
    QVERIFY(!QFileInfo::exists(file));
    const QStringList stored = db.rows(QStringLiteral("select title, typeid, content from documents"));
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored.first().startsWith(TypedTitle + QStringLiteral("|14|")));
    QVERIFY(stored.first().contains(TypedWords));
    QVERIFY(QFileInfo::exists(otherFile));
    mv::DraftFolder::remove(otherFile);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    // The drafts go to a data folder of this run's own; the child inherits it.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    TestDraftEditor t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_drafteditor.moc"

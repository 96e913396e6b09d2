// Category tree figures: loading and building the tree for 1,000 and
// 10,000 categories, and collecting the ids below the root of a
// 5,000-category subtree. Each figure is printed next to the same work done
// the old way (every node scanning the whole array; one query per category
// for the subtree walk), so the growth of both can be compared.

#include "categorymodel.h"
#include "generator.h"

#include "store/UnitDM.h"
#include "db/fbsql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The algorithms as they were before, transcribed step by step.
namespace old {

// Sizes the array from a count query, then fills it row by row from a second query, taking the
// first three columns in order as id, parent id and name.
void LoadCategories(TmvlabDm &dm, TArr &arr)
{
    mv::db::Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select count(*) from TYPE"));
    q.open();
    arr.assign(size_t(q.field(0).toInt()), TNodeInfo{});
    q.setSql(QStringLiteral("select * from type"));
    q.open();
    for (size_t i = 0; !q.eof(); ++i) {
        arr[i] = {q.field(0), q.field(1), q.field(2)};
        q.next();
    }
}

void AddChildCategories(const TNodeInfo &parent, QTreeWidgetItem *parentNode, const TArr &arr, QTreeWidget *tree)
{
    // Walking the array from its end and inserting each match at position 0 leaves siblings in
    // array order: children at indices 2 and 5 go in as 5, then 2 ahead of it, giving 2, 5. Each
    // child is filled by recursion before the next sibling is found, so every node scans the whole
    // array.
    for (int i = int(arr.size()) - 1; i >= 0; --i) {
        if (arr[size_t(i)].ParentId == parent.Id) {
            auto *node =
                new QTreeWidgetItem(QStringList{arr[size_t(i)].Id + QLatin1Char(' ') + arr[size_t(i)].TypeName});
            if (parentNode)
                parentNode->insertChild(0, node);
            else
                tree->insertTopLevelItem(0, node);
            old::AddChildCategories(arr[size_t(i)], node, arr, tree);
        }
    }
}

void BuildCategoryTree(QTreeWidget *tree, const TArr &arr)
{
    // Categories whose parent id is "0" become top-level items.
    const TNodeInfo root{QStringLiteral("0"), QString(), QString()};
    old::AddChildCategories(root, nullptr, arr, tree);
    tree->expandAll();
}

QString CollectSubtreeIds(TmvlabDm &dm, const QString &id)
{
    mv::db::Query q(dm.IBDatabaseMV);
    // Depth-first and in pre-order: each child id is appended after a comma and followed at once
    // by its own descendants, for example ",3,7,4". The start id itself is not included, and every
    // category costs one query.
    q.setSql(QStringLiteral("select * from type where parentid=") + id);
    q.open();
    QString acc;
    while (!q.eof()) {
        const QString child = q.field(QStringLiteral("id"));
        acc += QLatin1Char(',') + child;
        acc += old::CollectSubtreeIds(dm, child);
        q.next();
    }
    return acc;
}

} // namespace old

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an even count the two middle values are averaged: {1,3,4,8} gives 3.5. The 7 or 3 timed
    // runs used here give the middle element, v[3] or v[1].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Captions in pre-order, each indented by its depth, for comparing trees.
QStringList outline(QTreeWidget *tree)
{
    QStringList r;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        r.append(QString(depth, QLatin1Char(' ')) + item->text(0)
                 + (item->isExpanded() || !item->childCount() ? "" : " (collapsed)"));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return r;
}

int maxDepth(QTreeWidget *tree)
{
    int best = 0;
    // Top-level items count as depth 1, so an empty tree gives 0 and a tree with only roots gives
    // 1.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        best = std::max(best, depth);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 1);
    return best;
}

// The total is load plus build; the first layout is kept apart in show.
struct TreeTimes {
    double load = 0, build = 0, show = 0; // medians, ms
    double total() const { return load + build; }
    QStringList outline;
    int nodes = 0;
    int depth = 0;
};

using LoadFn = void (*)(TmvlabDm &, TArr &);
using BuildFn = void (*)(QTreeWidget *, const TArr &);

// One load and build on a shown tree, as a window rebuilds it: emptied
// first (not timed), then loaded, built, and laid out for display.
TreeTimes timeTree(const QString &dbPath, LoadFn load, BuildFn build, int runs)
{
    TmvlabDm dm(dbPath);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(300, 700);
    tree.show();
    TreeTimes r;
    std::vector<double> loads, builds, shows;
    // Run -1 does the same work as the others, but its times are dropped, so the connection and
    // cache set-up are not in any median.
    for (int run = -1; run < runs; ++run) { // run -1 opens the connection and warms the cache
        // Clearing is done before the timer starts, and the events it causes are handled first, so
        // the timed layout covers only the new tree.
        tree.clear();
        QCoreApplication::processEvents();
        TArr arr;
        QElapsedTimer t;
        t.start();
        load(dm, arr);
        const double a = msSince(t);
        t.restart();
        build(&tree, arr);
        const double b = msSince(t);
        t.restart();
        // The events handled right after building are the tree's first layout, recorded as show.
        QCoreApplication::processEvents();
        const double c = msSince(t);
        if (run >= 0) {
            loads.push_back(a);
            builds.push_back(b);
            shows.push_back(c);
        }
    }
    r.load = median(loads);
    r.build = median(builds);
    r.show = median(shows);
    // The outline, node count and depth describe the tree left by the last run; the node count is
    // the outline's length, one line per item.
    r.outline = outline(&tree);
    r.nodes = int(r.outline.size());
    r.depth = maxDepth(&tree);
    return r;
}

struct WalkTimes {
    double ms = 0;
    QString ids;
};

WalkTimes timeWalk(const QString &dbPath, QString (*walk)(TmvlabDm &, const QString &), const QString &id, int runs)
{
    TmvlabDm dm(dbPath);
    WalkTimes r;
    std::vector<double> times;
    for (int run = -1; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        // Each run overwrites the ids, so the result kept is the text of the last run.
        r.ids = walk(dm, id);
        if (run >= 0)
            times.push_back(msSince(t));
    }
    r.ms = median(times);
    return r;
}

// Two decimals below 10 ms and one from there up, padded to ten characters: 3.14159 prints as "
// 3.14".
QString fmt(double ms) { return QString::number(ms, 'f', ms < 10 ? 2 : 1).rightJustified(10); }

} // namespace

int main(int argc, char **argv)
{
    // Without a platform chosen in the environment, Qt's offscreen platform is used, so the shown
    // tree is laid out without a display; a platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    // The folder and the databases made in it are deleted when the folder object goes out of scope
    // at the end of main.
    QTemporaryDir dir(QStringLiteral("/tmp/mvbench-categories-XXXXXX"));
    if (!dir.isValid()) {
        out << "cannot create a temporary folder in /tmp\n";
        return 1;
    }

    constexpr quint32 Seed = 1;
    struct Size {
        int categories;
        int subtree;
        QString path;
    };
    // Each size pairs its category count with the size of the subtree generated below category 2,
    // and the file it is generated into.
    std::vector<Size> sizes{{1000, 500, dir.filePath(QStringLiteral("c1000.fdb"))},
                            {10000, 5000, dir.filePath(QStringLiteral("c10000.fdb"))}};
    try {
        for (const Size &s : sizes) {
            // Both databases are generated with the same seed on every run of the program.
            const mvbench::GenStats g = mvbench::generate(s.path, s.categories, 0, Seed, s.subtree, 0);
            out << "generated " << g.categories << " categories (subtree of " << s.subtree << " below category 2) in "
                << QString::number(g.seconds, 'f', 2) << " s\n";
        }
        out.flush();

        out << "\nLoad and build the category tree (median ms; 'show' = first layout after building, not in total)\n";
        out << "categories  version       load     build     total      show   nodes  depth\n";
        std::vector<TreeTimes> ours, olds;
        bool same = true;
        for (const Size &s : sizes) {
            const TreeTimes n = timeTree(s.path, &LoadCategories, &BuildCategoryTree, 7);
            // The old build is timed with 3 runs for the 10,000-category database and 7 for the
            // smaller one.
            const TreeTimes o =
                timeTree(s.path, &old::LoadCategories, &old::BuildCategoryTree, s.categories > 2000 ? 3 : 7);
            for (const auto &[name, t] : {std::pair{"ours", &n}, std::pair{"old", &o}})
                out << QString::number(s.categories).rightJustified(10) << "  " << QString(name).leftJustified(8)
                    << fmt(t->load) << fmt(t->build) << fmt(t->total()) << fmt(t->show)
                    << QString::number(t->nodes).rightJustified(8) << QString::number(t->depth).rightJustified(7)
                    << "\n";
            out.flush();
            // The trees match only when every outline line agrees at both sizes, and one mismatch
            // makes the answer NO.
            same = same && n.outline == o.outline;
            ours.push_back(n);
            olds.push_back(o);
        }
        // Index 0 is the 1,000-category size and index 1 the 10,000 one, so ten times the
        // categories gives a ratio of 10 when the time grows linearly.
        out << "growth 1,000 -> 10,000 (linear = 10): ours "
            << QString::number(ours[1].total() / ours[0].total(), 'f', 1) << ", old "
            << QString::number(olds[1].total() / olds[0].total(), 'f', 1) << "\n";
        out << "10,000 categories: ours is " << QString::number(olds[1].total() / ours[1].total(), 'f', 0)
            << " times faster\n";
        out << "trees identical (captions, order, expansion): " << (same ? "yes" : "NO") << "\n";
        out.flush();

        const Size &big = sizes[1];
        out << "\nCollectSubtreeIds below category 2 (" << big.subtree << "-category subtree in " << big.categories
            << " categories), median ms\n";
        const WalkTimes n = timeWalk(big.path, &CollectSubtreeIds, QStringLiteral("2"), 7);
        out << "  ours " << fmt(n.ms) << "\n";
        out.flush();
        const WalkTimes o = timeWalk(big.path, &old::CollectSubtreeIds, QStringLiteral("2"), 3);
        out << "  old  " << fmt(o.ms) << "   (one query per category)\n";
        out << "  ours is " << QString::number(o.ms / n.ms, 'f', 0) << " times faster\n";
        // Every id is preceded by one comma, so counting commas counts ids. The start category is
        // not in the text, so a 5,000-category subtree should yield 4,999.
        const int found = int(n.ids.count(QLatin1Char(',')));
        out << "  ids found: " << found << " (expected " << big.subtree - 1
            << "), same text as old: " << (n.ids == o.ids ? "yes" : "NO") << "\n";
        // The exit code is 0 only when the trees matched, both walks produced the same text, and
        // the id count is as expected; any database error also ends with 1.
        return same && n.ids == o.ids && found == big.subtree - 1 ? 0 : 1;
    } catch (const mv::db::DbError &e) {
        out << "database error: " << e.message() << "\n";
        return 1;
    }
}

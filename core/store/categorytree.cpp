/*
 * Reads the categories of table TYPE and turns the flat rows into a parent-to-children lookup, a
 * forest, and comma-joined id lists. CategoryChildren groups row indices by ParentId in one pass.
 * CategoryTree and the in-memory CollectSubtreeIds walk that lookup with explicit stacks and a
 * seen set, so each category is taken once, even in a cycle. SubtreeRows asks the database in
 * walks of at most SubtreeLevelsPerStatement levels, then hands its rows to the in-memory walk.
 */
#include "store/categorytree.h"

#include "db/fbsql.h"

#include <QSet>

#include <deque>

// Worked example: "a,,b" with ',' gives "a", "", "b", and "a," gives "a", "" because the text
// after the last separator is always appended.
QStringList SplitString(const QString &text, QChar separator)
{
    QStringList list;
    if (text.isEmpty())
        return list;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        list.append(text.mid(start, at - start));
        start = at + 1;
    }
    list.append(text.mid(start));
    return list;
}

QString NodeCaption(const TNodeInfo &info) { return info.Id + QLatin1Char(' ') + info.TypeName; }

QString CaptionId(const QString &caption)
{
    // A caption with no blank returns whole; an empty caption gives an empty list and so an empty
    // id.
    const QStringList parts = SplitString(caption, QLatin1Char(' '));
    return parts.isEmpty() ? QString() : parts.first();
}

void LoadCategories(mv::db::Connection &c, TArr &arr)
{
    arr.clear();
    mv::db::Query q(c);
    q.setSql(QStringLiteral("select * from type"));
    q.open();
    while (!q.eof()) {
        arr.push_back({q.field(0), q.field(1), q.field(2)});
        q.next();
    }
}

CategoryChildren::CategoryChildren(const TArr &arr)
{
    index_.reserve(qsizetype(arr.size()));
    for (size_t i = 0; i < arr.size(); ++i) {
        // The first row naming a parent opens its list. Later rows append to it, so each list
        // keeps array order.
        auto it = index_.find(arr[i].ParentId);
        if (it == index_.end()) {
            it = index_.insert(arr[i].ParentId, int(lists_.size()));
            lists_.emplace_back();
        }
        lists_[size_t(*it)].push_back(int(i));
    }
}

const std::vector<int> &CategoryChildren::of(const QString &parentId) const
{
    const auto it = index_.constFind(parentId);
    // An unknown parent gets the shared empty list, so callers can loop over the result without
    // checking for it.
    return it == index_.cend() ? none_ : lists_[size_t(*it)];
}

CategoryTree::CategoryTree(const TArr &arr, const QString &rootId)
{
    const CategoryChildren children(arr);
    // Explicit stack: a deep chain of categories must not exhaust the call stack.
    struct Frame {
        QString id;
        int node;
    };
    std::vector<Frame> stack{{rootId, -1}};
    // The root starts as seen, so a row whose id equals the root is never taken as its own
    // descendant.
    QSet<QString> seen{rootId};
    nodes_.reserve(arr.size());
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        for (int i : children.of(f.id)) {
            const TNodeInfo &child = arr[size_t(i)];
            if (seen.contains(child.Id))
                continue; // a row naming itself (or id 0) would loop forever
            seen.insert(child.Id);
            const int n = int(nodes_.size());
            // Children are pushed on the stack in row order, so deeper nodes are not numbered in
            // row order. Each children list still is.
            nodes_.push_back({i, f.node, {}});
            if (f.node < 0)
                roots_.push_back(n);
            else
                nodes_[size_t(f.node)].children.push_back(n);
            stack.push_back({child.Id, n});
        }
    }
}

QString CollectSubtreeIds(const TArr &arr, const QString &id)
{
    const CategoryChildren children(arr);
    QString acc;
    // Depth first, each child followed by everything below it.
    std::vector<std::pair<const std::vector<int> *, size_t>> stack;
    stack.push_back({&children.of(id), 0});
    QSet<QString> seen{id};
    while (!stack.empty()) {
        // These references point into the stack and go stale at the push_back below. Every use of
        // them comes before it.
        auto &[list, pos] = stack.back();
        if (pos >= list->size()) {
            stack.pop_back();
            continue;
        }
        const TNodeInfo &child = arr[size_t((*list)[pos++])];
        if (seen.contains(child.Id))
            continue;
        seen.insert(child.Id);
        // Worked example: 4 has children 5 and 6, and 5 has child 9. This gives ",5,9,6".
        acc += QLatin1Char(',') + child.Id;
        stack.push_back({&children.of(child.Id), 0});
    }
    return acc;
}

QString SubtreeWalkStatement(const QString &id)
{
    return QStringLiteral("with recursive sub (id, parentid, lvl) as (select cast(") + id
        + QStringLiteral(" as integer), cast(null as integer), 0 from rdb$database union all"
                         " select t.id, t.parentid, sub.lvl + 1 from type t join sub on t.parentid = sub.id"
                         " where sub.lvl < ")
        + QString::number(SubtreeLevelsPerStatement) + QStringLiteral(") select id, parentid, lvl from sub");
}

TArr SubtreeRows(mv::db::Connection &c, const QString &id, QStringList *statements)
{
    TArr rows;
    QSet<QString> seen{id};
    // Where a statement stopped with rows still below.
    std::deque<QString> from{id};
    while (!from.empty()) {
        const QString sql = SubtreeWalkStatement(from.front());
        from.pop_front();
        if (statements)
            statements->append(sql);
        mv::db::Query q(c);
        q.setSql(sql);
        q.open();
        for (; !q.eof(); q.next()) {
            const int level = q.fieldBytes(2).toInt();
            // A continuation statement starts at a category already recorded at the previous
            // statement's last level.
            if (level == 0)
                continue; // where this statement started: taken already
            const QString child = QString::fromLatin1(q.fieldBytes(0));
            // A row comes after its parent's, so a category met again is
            // one of a cycle, and so is everything the statement found
            // below it.
            if (seen.contains(child))
                continue;
            seen.insert(child);
            rows.push_back({child, QString::fromLatin1(q.fieldBytes(1)), QString()});
            // A row at the last level may have children this statement did not reach. A chain
            // 2,500 deep below id takes three statements: levels 1–1000, 1001–2000 and 2001–2500.
            if (level == SubtreeLevelsPerStatement)
                from.push_back(child);
        }
    }
    return rows;
}

QString CollectSubtreeIds(mv::db::Connection &c, const QString &id)
{
    // Each parent's children arrive in the table's row order, and the
    // depth-first text is put together here.
    bool numeric = false;
    id.toLongLong(&numeric);
    // A non-numeric id returns empty before any statement is built or run.
    if (!numeric)
        return QString();
    return CollectSubtreeIds(SubtreeRows(c, QString::number(id.toLongLong())), id);
}

QString SubtreeIdList(const QString &id, const QString &subtreeIds)
{
    // subtreeIds already begins with a comma: "4" + ",5,9,6" gives "4,5,9,6".
    return subtreeIds.isEmpty() ? id : id + subtreeIds;
}

#pragma once

// Tells the program of every committed change to the documents or the
// categories, whoever made it: another program on another machine, a tool,
// or this program itself. The database's triggers post an event at each
// such commit; this registers for them on an attachment of its own and
// emits a signal in the thread it lives in. When the attachment is lost
// (the server stopped, the network went down) it registers again every few
// seconds, and once it does, says that both may have changed, since it
// cannot know what it missed. A database file on this machine is used by
// this program alone: nothing is registered for it.
//
// Everything that talks to the server (registering, asking whether the
// link is still there, letting go) runs on a thread of its own, so that a
// server that stops answering never holds up the thread this object lives
// in, not even while it is destroyed.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace mv {

class ChangeListener;

class ChangeEvents : public QObject
{
    Q_OBJECT
public:
    // Starts registering at once, on its own thread.
    explicit ChangeEvents(const QString &databaseName, QObject *parent = nullptr);
    ~ChangeEvents() override;

    // Registered and not known to be lost.
    bool listening() const;
    // How long to wait before registering again after a failure, and how
    // often to make sure the link is still there meanwhile.
    void setRetryInterval(int ms);

    // Commits count unknown: the link was lost, and whatever happened
    // meanwhile is not known.
    static constexpr int Unknown = -1;

signals:
    // commits: how many committed transactions changed them since the last
    // signal, or Unknown.
    void documentsChanged(int commits);
    void categoriesChanged();

public:
    // Shared with the thread that listens. A type of its own: the web
    // engine's library, built without type information, exports its own
    // copy of the shared control block for a plain atomic_bool, which the
    // sanitizers' type check then finds wanting.
    struct ListeningFlag {
        std::atomic_bool on{false};
    };

private:
    ChangeListener *listener_ = nullptr;
    QThread *thread_ = nullptr;
    std::shared_ptr<ListeningFlag> listening_;
};

} // namespace mv

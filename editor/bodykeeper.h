#pragma once

#include <QObject>
#include <QString>

class QTimer;
class THtmlEdit;

namespace mv {

// Keeps the body of the document on an editing surface across the death of
// the surface's page process. The body is read now and then, without
// waiting, and the last body read is kept; when the process dies, the
// surface is made again showing that body. Counting the surfaces lost lets
// a caller tell an answer or a failure of a surface that is gone from one of
// the surface there now.
class BodyKeeper : public QObject
{
    Q_OBJECT
public:
    // Starts reading the surface's body now and then.
    explicit BodyKeeper(THtmlEdit *surface, QObject *parent = nullptr);

    // The body as last read from the surface, or as given.
    const QString &lastBody() const { return lastBody_; }
    void setLastBody(const QString &body) { lastBody_ = body; }

    // How many surfaces were lost so far.
    int losses() const { return losses_; }
    // A surface failure met since losses() was `losses` belongs to a surface
    // that is gone (or going), and has been or will be reported where the
    // surface is made again.
    bool lostSince(int losses) const;

    // When the surface's process has died: makes the surface again with the
    // last body read and returns true; otherwise does nothing.
    bool remakeIfGone();

private:
    // Asks the surface for its body, without waiting; the answer becomes the
    // last body read.
    void readLater();

    THtmlEdit *surface_;
    QTimer *timer_;
    QString lastBody_;
    bool pending_ = false;
    int losses_ = 0;
};

} // namespace mv

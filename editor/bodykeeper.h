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

    enum class Remade {
        No, // the surface is alive
        Yes, // made again with the last body read
        // It died again before it ever answered with that body: the body is
        // more than a surface can hold. It stays gone; the last body read
        // is what a save stores.
        GaveUp,
    };
    // When the surface's process has died: makes the surface again with the
    // last body read, unless the surface made so last time died before it
    // answered.
    Remade remakeIfGone();
    // The surface is gone for good (see Remade::GaveUp).
    bool gaveUp() const { return gaveUp_; }

private:
    // Asks the surface for its body, without waiting; the answer becomes the
    // last body read.
    void readLater();

    THtmlEdit *surface_;
    QTimer *timer_;
    QString lastBody_;
    bool pending_ = false;
    int losses_ = 0;
    // The surface made again last answered a read since.
    bool answeredSinceRemade_ = true;
    bool gaveUp_ = false;
};

} // namespace mv

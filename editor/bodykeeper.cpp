#include "bodykeeper.h"

#include "uHtmlDocument.h"
#include "uHtmlEdit.h"

#include <QElapsedTimer>
#include <QTimer>

namespace mv {

namespace {
// How often the body is read, at the least; a body that takes long to read
// is read less often, so that reading never takes more than a tenth of the
// time.
constexpr int ReadIntervalMs = 3000;
constexpr int ReadShare = 10;
} // namespace

BodyKeeper::BodyKeeper(THtmlEdit *surface, QObject *parent) : QObject(parent), surface_(surface)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &BodyKeeper::readLater);
    timer_->start(ReadIntervalMs);
}

bool BodyKeeper::lostSince(int losses) const { return surface_->Document()->isRendererGone() || losses_ != losses; }

void BodyKeeper::readLater()
{
    if (pending_)
        return;
    const int losses = losses_;
    QElapsedTimer took;
    took.start();
    const bool asked = surface_->RequestHTML(this, [this, losses, took](const QString &body) {
        if (losses != losses_)
            return;
        pending_ = false;
        lastBody_ = body;
        answeredSinceRemade_ = true;
        timer_->start(int(qMax<qint64>(ReadIntervalMs, took.elapsed() * ReadShare)));
    });
    // A surface that does not answer is asked nothing more until it does.
    pending_ = asked;
    if (!asked)
        timer_->start(ReadIntervalMs);
}

BodyKeeper::Remade BodyKeeper::remakeIfGone()
{
    if (gaveUp_ || !surface_->Document()->isRendererGone())
        return Remade::No;
    ++losses_;
    pending_ = false;
    if (!answeredSinceRemade_) {
        // Made again with this body, it died before it showed it: making
        // it again would only die again, and again.
        gaveUp_ = true;
        timer_->stop();
        return Remade::GaveUp;
    }
    answeredSinceRemade_ = false;
    surface_->RecreatePage();
    surface_->setHTML(lastBody_);
    timer_->start(ReadIntervalMs);
    return Remade::Yes;
}

} // namespace mv

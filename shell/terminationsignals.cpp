/*
 * Turns SIGINT and SIGTERM into the received() signal through a pipe. The handler only writes the
 * signal's number as one byte into the pipe, a socket notifier on the read end wakes the event
 * loop, and readSignal() reads the bytes back and emits them. The pipe and the saved former
 * actions are file-scope, shared by any instance.
 */
#include "terminationsignals.h"

#include "db/fbsql.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mv {

namespace {

// The handler may only write to a pipe; the event loop reads it.
int wakePipe[2] = {-1, -1};
struct sigaction previous[2];
constexpr int Handled[2] = {SIGINT, SIGTERM};

void onSignal(int signal)
{
    // write() may change errno, and the interrupted code must find its own value again.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full pipe never stalls the handler, and the read loop ends once the pipe
    // is empty.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("SIGINT and SIGTERM keep their default: no pipe for them (%s)", strerror(errno));
        return;
    }
    db::leaveTerminationSignalsToProgram();
    notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by a signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(Handled[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // The former actions come back before the pipe closes, so no handler writes to a closed
    // descriptor.
    for (int i = 0; i < 2; ++i)
        ::sigaction(Handled[i], &previous[i], nullptr);
    delete notifier_;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    char byte;
    // Drains every pending byte: one received() for each signal delivered.
    while (::read(wakePipe[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace mv

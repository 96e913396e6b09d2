/*
 * Wraps the client's master interface. Status vectors become DbError, with the network codes
 * marked as an unreachable server, and a status can be tested for a lost attachment.
 */
#include "db/engine.h"

#include <ibase.h>

#include <algorithm>
#include <iterator>

using namespace Firebird;

namespace mv::db::engine {

IMaster *master()
{
    // Fetched once; a function-local static is initialized only once, even across threads.
    static IMaster *m = fb_get_master_interface();
    return m;
}

QString statusText(const IStatus *status)
{
    char buf[2048];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, const_cast<IStatus *>(status));
    // The client's messages are plain ASCII; file names in them are ours.
    return QString::fromLocal8Bit(buf).trimmed();
}

DbError errorFromStatus(const IStatus *status)
{
    QList<qint64> codes;
    int osError = 0;
    const intptr_t *v = const_cast<IStatus *>(status)->getErrors();
    // The vector is read as tag and value pairs. A cstring entry spans three words, so with gds,
    // code, cstring, len, ptr, end, v goes 0, 2, 3, 5.
    while (v && *v != isc_arg_end) {
        switch (*v) {
        case isc_arg_gds:
            codes.append(qint64(v[1]));
            break;
        case isc_arg_unix:
            osError = int(v[1]);
            break;
        case isc_arg_cstring: // length, then the text
            ++v;
            break;
        default:
            break;
        }
        v += 2;
    }
    // A server that is gone says so in the client's English alone.
    static const qint64 unreachable[] = {
        isc_network_error,  isc_net_read_err,   isc_net_write_err, isc_net_connect_err,   isc_net_connect_listen_err,
        isc_net_lookup_err, isc_connect_reject, isc_conn_lost,     isc_lost_db_connection};
    // A network code anywhere in the vector, not only the primary one, gets the unreachable
    // sentence.
    for (const qint64 code : unreachable) {
        if (codes.contains(code))
            return DbError(ServerUnreachableText + statusText(status), codes, osError);
    }
    return DbError(statusText(status), codes, osError);
}

bool attachmentLost(const IStatus *status)
{
    static const ISC_STATUS lost[] = {isc_att_shutdown,  isc_shutdown,           isc_shutinprog,
                                      isc_conn_lost,     isc_network_error,      isc_net_read_err,
                                      isc_net_write_err, isc_lost_db_connection, isc_bad_db_handle};
    // Walked the same way as in errorFromStatus; the first matching gds code is enough.
    const ISC_STATUS *v = const_cast<IStatus *>(status)->getErrors();
    for (; v && v[0] != isc_arg_end; v += 2) {
        if (v[0] == isc_arg_gds && std::find(std::begin(lost), std::end(lost), v[1]) != std::end(lost))
            return true;
        if (v[0] == isc_arg_cstring)
            ++v; // length, pointer
    }
    return false;
}

// Rolls back; should that fail, endQuietly releases the handle, and t is null either way.
void discard(ITransaction *&t) { endQuietly(t, &ITransaction::rollback<CheckStatusWrapper>); }

void detachQuietly(IAttachment *&att) { endQuietly(att, &IAttachment::detach<CheckStatusWrapper>); }

} // namespace mv::db::engine

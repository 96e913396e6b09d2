#include "db/attach.h"

#include "db/callbound.h"
#include "db/engine.h"
#include "db/fileidentity.h"
#include "db/foreigncode.h"

#include <QFile>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <mutex>

using namespace Firebird;
using namespace mv::db::engine;

namespace mv::db {

namespace {

struct ServerLogin {
    std::mutex mutex;
    QByteArray user;
    QByteArray password;
};

ServerLogin &serverLogin()
{
    static ServerLogin login;
    return login;
}

// The client's settings for an attachment to a server.
constexpr const char *ServerWireConfig = "WireCrypt = Required\nAuthClient = Srp256, Srp\n";

bool hasCode(const DbError &e, qint64 code) { return e.codes().contains(code); }

// What a refused server attachment means, in a sentence before the
// engine's own text.
DbError serverRefusal(const DbError &e)
{
    QString why;
    if (hasCode(e, isc_wirecrypt_incompatible) || hasCode(e, isc_wirecrypt_key) || hasCode(e, isc_wirecrypt_plugin))
        why = QStringLiteral("服务器不提供加密的连接，程序不会把密码和文档以明文发给它"
                             "（服务器的 firebird.conf 应设置 WireCrypt = Required 或 Enabled）。");
    else if (hasCode(e, isc_login) || hasCode(e, isc_login_error))
        why = QStringLiteral("服务器没有接受登录：用户名或密码不对，或者服务器不提供 SRP 登录"
                             "（程序只用 SRP 登录，服务器的 firebird.conf 应设置 AuthServer = Srp256, Srp）。");
    if (why.isEmpty())
        return e;
    return DbError(why + QStringLiteral("\n") + e.message(), e.codes(), e.osError());
}

} // namespace

QByteArray dpbFor(ThrowStatusWrapper *st, const QString &name, const QByteArray &user, const QByteArray &password,
                  bool create)
{
    QByteArray u = user;
    QByteArray p = password;
    const bool server = isServerName(name);
    if (server) {
        std::lock_guard<std::mutex> lock(serverLogin().mutex);
        if (!serverLogin().user.isEmpty()) {
            u = serverLogin().user;
            p = serverLogin().password;
        }
    }
    IXpbBuilder *dpb = master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(st, isc_dpb_user_name, u.constData());
    dpb->insertString(st, isc_dpb_password, p.constData());
    if (server) {
        // A server that does not take the connection is given up after the
        // calls' bound, instead of the client's three minutes.
        dpb->insertInt(st, isc_dpb_connect_timeout, std::max(1, (serverCallTimeout() + 999) / 1000));
        // The password and every document cross the network: never in the
        // clear, and no login that hands the server (or whoever poses as
        // it) a hash of the password to crack.
        dpb->insertString(st, isc_dpb_config, ServerWireConfig);
    } else if (!create) {
        // A file's database triggers are its own code: they never run here.
        dpb->insertInt(st, isc_dpb_no_db_triggers, 1);
    }
    if (create) {
        dpb->insertInt(st, isc_dpb_sql_dialect, 3);
        dpb->insertInt(st, isc_dpb_page_size, 8192);
    }
    QByteArray r(reinterpret_cast<const char *>(dpb->getBuffer(st)), int(dpb->getBufferLength(st)));
    dpb->dispose();
    return r;
}

IAttachment *attachDatabase(const QString &name, const QByteArray &user, const QByteArray &password)
{
    const bool server = isServerName(name);
    const bool checked = !server && openAlready(name);
    IAttachment *att = nullptr;
    try {
        att = guarded([&] {
            Status st;
            const QByteArray dpb = dpbFor(&st, name, user, password, false);
            IProvider *prov = master()->getDispatcher();
            IAttachment *a = nullptr;
            try {
                a = prov->attachDatabase(&st, QFile::encodeName(name).constData(), unsigned(dpb.size()),
                                         reinterpret_cast<const unsigned char *>(dpb.constData()));
            } catch (...) {
                prov->release();
                throw;
            }
            prov->release();
            return a;
        });
    } catch (const DbError &e) {
        if (server)
            throw serverRefusal(e);
        throw;
    }
    // A database on a server runs its code there, under the server's
    // configuration: that is for whoever runs the server.
    if (server || checked)
        return att;
    QStringList found;
    try {
        found = guarded([&] { return foreignCode(att); });
    } catch (...) {
        detachQuietly(att);
        throw;
    }
    if (!found.isEmpty()) {
        detachQuietly(att);
        throw ForeignCodeError(name, found);
    }
    return att;
}

void setServerLogin(const QByteArray &user, const QByteArray &password)
{
    std::lock_guard<std::mutex> lock(serverLogin().mutex);
    serverLogin().user = user;
    serverLogin().password = password;
}

namespace {
int keepAttachmentsOnSignal(const int reason, const int, void *)
{
    // Non-zero refuses the shutdown the engine asks to confirm.
    return reason == fb_shutrsn_signal ? 1 : 0;
}
} // namespace

void leaveTerminationSignalsToProgram()
{
    static const bool registered = [] {
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, keepAttachmentsOnSignal, fb_shut_confirmation, nullptr);
        return status[0] == 1 && status[1] == 0;
    }();
    Q_UNUSED(registered);
}

} // namespace mv::db

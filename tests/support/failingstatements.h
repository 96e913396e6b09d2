#pragma once

#include "db/faultpoint.h"

#include <QtGlobal>

namespace mv::db {
class Connection;
}

namespace mvtest {

// Makes a chosen statement or commit on one connection fail, as a server
// failure would: the n-th from now on throws a DbError carrying the given
// engine code and system error number (when not 0). n = 0 switches it off.
// Installed on the connection while it lives; it must go before the
// connection does.
class FailingStatements : public mv::db::FaultPoint
{
public:
    explicit FailingStatements(mv::db::Connection &connection);
    ~FailingStatements() override;
    FailingStatements(const FailingStatements &) = delete;
    FailingStatements &operator=(const FailingStatements &) = delete;

    void failOnStatement(int n, qint64 code = 0, int osError = 0) { statement_ = {n, code, osError}; }
    void failOnCommit(int n, qint64 code = 0, int osError = 0) { commit_ = {n, code, osError}; }

    void beforeStatement() override;
    void beforeCommit() override;

private:
    struct Countdown {
        int left = 0;
        qint64 code = 0;
        int osError = 0;
    };
    static void countDown(Countdown &c, const char *what);

    mv::db::Connection &connection_;
    mv::db::FaultPoint *before_;
    Countdown statement_;
    Countdown commit_;
};

} // namespace mvtest

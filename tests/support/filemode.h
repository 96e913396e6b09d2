#pragma once

// File modes under a umask of the test's own choosing.

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace mvtest {

// The permission bits of path in octal as ls -l would count them ("0600"),
// or "missing".
inline QString modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("0%1").arg(st.st_mode & 07777, 3, 8, QLatin1Char('0'));
}

// The process's umask for the life of the object: 022, the usual one, has
// every file made without a mode of its own readable by everyone.
class Umask
{
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t old_;
};

} // namespace mvtest

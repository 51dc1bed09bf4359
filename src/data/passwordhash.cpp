#include "data/passwordhash.h"

#include "data/dataerror.h"

#include <dlfcn.h>

#include <libpq-fe.h>

namespace tabel {

namespace {
struct Libpq
{
    decltype(&PQconnectStart) connectStart = nullptr;
    decltype(&PQencryptPasswordConn) encrypt = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQfinish) finish = nullptr;
    bool loaded() const { return connectStart && encrypt && freemem && finish; }
};

// Loaded when first needed: the program does not link libpq (see Connection::driverSaysDead).
const Libpq &libpq()
{
    static const Libpq lib = [] {
        Libpq l;
        void *handle = dlopen("libpq.so.5", RTLD_NOW);
        if (!handle)
            return l;
        l.connectStart = reinterpret_cast<decltype(&PQconnectStart)>(dlsym(handle, "PQconnectStart"));
        l.encrypt =
            reinterpret_cast<decltype(&PQencryptPasswordConn)>(dlsym(handle, "PQencryptPasswordConn"));
        l.freemem = reinterpret_cast<decltype(&PQfreemem)>(dlsym(handle, "PQfreemem"));
        l.finish = reinterpret_cast<decltype(&PQfinish)>(dlsym(handle, "PQfinish"));
        return l;
    }();
    return lib;
}
} // namespace

QString scramSecret(const QString &password, const QString &login)
{
    const Libpq &lib = libpq();
    if (!lib.loaded())
        throw DataError(QStringLiteral("Библиотека libpq недоступна: пароль не зашифрован."));
    // The algorithm is named, so the connection object is only where libpq keeps its message: one that
    // never reaches a server (a socket folder that does not exist) serves.
    PGconn *conn = lib.connectStart("host=/nonexistent/tabel-no-server");
    if (!conn)
        throw DataError(QStringLiteral("Пароль не зашифрован: недостаточно памяти."));
    char *secret =
        lib.encrypt(conn, password.toUtf8().constData(), login.toUtf8().constData(), "scram-sha-256");
    const QString result = secret ? QString::fromLatin1(secret) : QString();
    if (secret)
        lib.freemem(secret);
    lib.finish(conn);
    if (!result.startsWith(QLatin1String("SCRAM-SHA-256$")))
        throw DataError(QStringLiteral("Пароль не зашифрован."));
    return result;
}

} // namespace tabel

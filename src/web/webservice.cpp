/*
 * Serves each worker's own month page and PDF pay statement over HTTP or HTTPS. The server thread
 * turns a request into a WebRequest and answers from the page cache when it can. Otherwise it
 * hands the request to a thread pool, where answer() routes it, and the reply is written back in
 * the server's thread. Sessions, cached pages and login failures are maps shared under m_mutex.
 * Database connections are per thread in t_connections, keyed by session token, and a thread drops
 * its entries for ended sessions whenever it looks up a session. Connections are opened with the
 * worker's own login, and the session keeps the password so other threads can open theirs.
 */
#include "web/webservice.h"

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/sqlexec.h"
#include "reports/paystatements.h"
#include "shop/access.h"
#include "web/webpages.h"
#include "web/workermonth.h"

#include <QBuffer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <map>

namespace tabel {

namespace {

// A worker's connection with its month's statements prepared, used only by the thread that opened it.
struct WorkerConnection
{
    std::unique_ptr<Connection> connection;
    std::unique_ptr<WorkerMonthReader> reader;
    // True once a connection is held. The reader exists exactly when the connection does.
    explicit operator bool() const { return bool(connection); }
    WorkerConnection &operator=(std::unique_ptr<Connection> &&c)
    {
        // The reader is dropped before the connection it points into is replaced.
        reader.reset();
        connection = std::move(c);
        if (connection)
            reader = std::make_unique<WorkerMonthReader>(connection.get());
        return *this;
    }
};
// By session.
thread_local std::map<QString, WorkerConnection> t_connections;
// A counter shared by all threads so every connection gets a distinct name.
std::atomic<int> g_connections{0};

QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // Fills bytes/4 words, so bytes should be a multiple of 4. Hex doubles the length: 16 bytes
    // give 32 characters and 32 give 64.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

std::unique_ptr<Connection> openAs(const QString &connectionString, const QString &login,
                                   const QString &password)
{
    auto c = std::make_unique<Connection>(QStringLiteral("tabel_web_%1").arg(++g_connections));
    c->setDriver(Connection::Driver::Native);
    // The session's login and password take the place of those in the configured connection
    // string.
    c->setConnectionString(withLogin(connectionString, Login{login, password, {}}));
    // Callers catch DataError from here to tell a wrong password from an unreachable server.
    c->open();
    c->setSessionValue(QStringLiteral("application_name"), QStringLiteral("tabel-web"));
    return c;
}

// The server refused the login or its password (not an unreachable server).
bool wrongCredentials(const QString &message)
{
    // Matches error texts in English and Russian. Any other failure counts as the server being
    // unavailable and is not recorded as a failed try.
    for (const char *sign : {"password", "authentication", "does not exist", "парол", "подлинност",
                             "не существует", "no pg_hba.conf entry", "pg_hba.conf"})
        if (message.contains(QString::fromUtf8(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

void log(const QString &line)
{
    QTextStream(stderr) << QDateTime::currentDateTime().toString(Qt::ISODate) << u' ' << line << Qt::endl;
}

WebReply page(int status, const QByteArray &body)
{
    WebReply r;
    r.status = status;
    r.body = body;
    return r;
}

WebReply redirect(const QString &to)
{
    WebReply r;
    // 303 makes the browser follow with a GET, so a POSTed form is not sent again on reload.
    r.status = 303;
    r.headers.append({"Location", to.toUtf8()});
    return r;
}

WebReply unavailable()
{
    return page(503, messagePage(QStringLiteral("Сервер недоступен"),
                                 QStringLiteral("Сервер базы данных сейчас не отвечает. Повторите через "
                                                "несколько минут.")));
}

QList<QDate> lastTwelveMonths()
{
    const QDate today = QDate::currentDate();
    // The months start on day 1 so they compare equal with dates parsed from ?m=, which are also
    // given day 01.
    const QDate first(today.year(), today.month(), 1);
    QList<QDate> out;
    // Newest first. For any day in March, the list runs from March back to April of the year
    // before.
    for (int i = 0; i < 12; ++i)
        out << first.addMonths(-i);
    return out;
}

QHash<QString, QString> parseCookies(const QByteArray &header)
{
    QHash<QString, QString> out;
    // Parts without '=', or with an empty name, are skipped. A repeated name keeps its last value.
    for (const QByteArray &part : header.split(';')) {
        const int eq = part.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromLatin1(part.left(eq).trimmed()),
                       QString::fromLatin1(part.mid(eq + 1).trimmed()));
    }
    return out;
}

// The month the address asks for, one of the last twelve (the latest without one).
std::optional<QDate> askedMonth(const WebRequest &request, const QList<QDate> &months)
{
    // months is never empty here, so first() is the current month.
    if (!request.query.hasQueryItem(QStringLiteral("m")))
        return months.first();
    // A value such as yyyy-MM gets "-01" appended. Any other form gives an invalid date, which is
    // not in months, so the result is nullopt and the caller answers 404.
    const QDate d =
        QDate::fromString(request.query.queryItemValue(QStringLiteral("m")) + QStringLiteral("-01"),
                          QStringLiteral("yyyy-MM-dd"));
    return months.contains(d) ? std::optional<QDate>(d) : std::nullopt;
}

// An address naming a worker names the session's own.
bool ownPage(const WebRequest &request, int worker)
{
    // A request without w always passes. With w, it must equal the session's worker number written
    // in decimal.
    return !request.query.hasQueryItem(QStringLiteral("w")) ||
           request.query.queryItemValue(QStringLiteral("w")) == QString::number(worker);
}

} // namespace

WebSettings webSettings()
{
    WebSettings s;
    const QMap<QString, QString> v = settingsValues();
    s.certificate = v.value(QStringLiteral("web/certificate"));
    s.key = v.value(QStringLiteral("web/key"));
    // Cookies get Secure when the service itself has a certificate, or when https says a proxy in
    // front of it does. yes, true or 1 count, in any letter case.
    s.secureCookies =
        !s.certificate.isEmpty() ||
        QStringList{QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("1")}.contains(
            v.value(QStringLiteral("web/https")).toLower());
    if (v.contains(QStringLiteral("web/port"))) {
        bool ok = false;
        const uint port = v.value(QStringLiteral("web/port")).toUInt(&ok);
        // Each failed check assigns refusal, so when several settings are wrong only the last one
        // checked is reported.
        if (!ok || port == 0 || port > 65535)
            s.refusal = QStringLiteral("[web] port: нужен номер порта от 1 до 65535.");
        s.port = quint16(port);
    }
    if (v.contains(QStringLiteral("web/cache"))) {
        bool ok = false;
        const int n = v.value(QStringLiteral("web/cache")).toInt(&ok);
        if (!ok || n < 0 || n > 3600)
            s.refusal = QStringLiteral("[web] cache: нужно число секунд от 0 до 3600.");
        s.cacheSeconds = n;
    }
    if (v.contains(QStringLiteral("web/threads"))) {
        const int n = v.value(QStringLiteral("web/threads")).toInt();
        // A non-numeric or out-of-range thread count is ignored and the default stays, unlike port
        // and cache, which refuse.
        if (n >= 1 && n <= 256)
            s.threads = n;
    }
    // Certificate and key must both be set or both be empty.
    if (s.certificate.isEmpty() != s.key.isEmpty())
        s.refusal = QStringLiteral("[web]: для HTTPS нужны оба ключа, certificate и key.");
    const QString listen = v.value(QStringLiteral("web/listen"));
    if (!listen.isEmpty()) {
        QHostAddress address;
        // An unparsable address is refused. Without a certificate, only a loopback address is
        // accepted, so plain HTTP is only reachable through a local proxy.
        if (!address.setAddress(listen))
            s.refusal = QStringLiteral("[web] listen: «%1» — не адрес.").arg(listen);
        else if (s.certificate.isEmpty() && !address.isLoopback())
            s.refusal =
                QStringLiteral("[web] listen: без сертификата (certificate, key) страница слушает только "
                               "127.0.0.1; поставьте перед ней обратный прокси с HTTPS.");
        else
            s.address = address;
    }
    return s;
}

WebService::WebService(const CommandLine &where, const WebSettings &settings)
    : m_where(where), m_settings(settings)
{
    m_pool.setMaxThreadCount(settings.threads);
    m_pool.setExpiryTimeout(-1); // a thread keeps its connections
}

WebService::~WebService()
{
    // The server goes first so no new work reaches the pool. Running answers then finish, and only
    // after that are this thread's connections cleared.
    m_server.reset();
    m_pool.waitForDone();
    t_connections.clear();
}

QString WebService::readSource() const
{
    // Pages are read from the reports server when one is set. Password changes always use the main
    // connection string.
    const QString reports = m_where.reportsConnectionString();
    return reports.isEmpty() ? m_where.connectionString() : reports;
}

void WebService::send(const WebReply &reply, QHttpServerResponder &&responder)
{
    QHttpServerResponse response(reply.type, reply.body, QHttpServerResponse::StatusCode(reply.status));
    for (const auto &[name, value] : reply.headers)
        response.addHeader(name, value);
    // The policy allows no scripts and only same-origin styles and images, which fits pages that
    // contain none.
    response.addHeader("Content-Security-Policy",
                       "default-src 'none'; style-src 'self'; img-src 'self'; "
                       "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    response.addHeader("X-Content-Type-Options", "nosniff");
    response.addHeader("Referrer-Policy", "no-referrer");
    // Only the stylesheet may be cached by the browser. Pages and PDFs are marked no-store.
    if (reply.type != "text/css")
        response.addHeader("Cache-Control", "no-store");
    response.write(std::move(responder));
}

std::optional<QByteArray> WebService::keptPage(const WebRequest &request)
{
    // Only a GET of /month with a positive cache time can be served here in the server thread.
    // Everything else goes to the pool.
    if (m_settings.cacheSeconds <= 0 || request.post || request.path != QLatin1String("/month"))
        return std::nullopt;
    QString token;
    Session session;
    // Sessions that must change their password, and requests for another worker's page, fall
    // through, so the pool gives the redirect or the 403.
    if (!sessionOf(request, &token, &session) || session.mustChange || !ownPage(request, session.worker))
        return std::nullopt;
    const std::optional<QDate> month = askedMonth(request, lastTwelveMonths());
    if (!month)
        return std::nullopt;
    return pageKept(token, *month);
}

std::optional<QByteArray> WebService::pageKept(const QString &token, const QDate &month)
{
    QMutexLocker lock(&m_mutex);
    const Page kept = m_pages.value(token).value(month);
    // An empty body means nothing is cached. An entry that is cacheSeconds old or older is ignored
    // but not removed. Example: with a cache of 30, a page read 29 s ago is served, and at 30 s it
    // is read again.
    if (kept.body.isEmpty() || kept.read.secsTo(QDateTime::currentDateTimeUtc()) >= m_settings.cacheSeconds)
        return std::nullopt;
    return kept.body;
}

quint16 WebService::listen(QString *error)
{
    m_server = std::make_unique<QHttpServer>();
    // The answer is made in the pool and written back in the server's thread, and only while the
    // client's socket is still there: Qt 6.4's own future replies write to a socket the client may
    // have closed meanwhile.
    const auto serve = [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // The request is copied into a plain WebRequest so the pool thread never touches the
        // server's request object.
        WebRequest r;
        r.post = request.method() == QHttpServerRequest::Method::Post;
        r.path = request.url().path();
        r.query = request.query();
        if (r.post)
            r.form = QUrlQuery(QString::fromUtf8(request.body()).replace(u'+', u' '));
        r.cookies = parseCookies(request.value("Cookie"));
        r.address = request.remoteAddress().toString();
        // A page read a moment ago is answered at once, in the server's thread.
        if (std::optional<QByteArray> kept = keptPage(r)) {
            send(WebReply{200, "text/html; charset=utf-8", std::move(*kept), {}}, std::move(responder));
            return;
        }
        // QPointer becomes null if the socket is deleted, so the continuation can tell that the
        // client went away.
        const QPointer<QTcpSocket> socket(responder.socket());
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        // The responder is move-only, so a shared_ptr lets it ride in the continuation. Giving
        // m_server as the context runs the continuation in the server's thread, where the
        // responder may be used. If the socket is gone, the reply is simply dropped.
        QtConcurrent::run(&m_pool, [this, r = std::move(r)] {
            return answer(r);
        }).then(m_server.get(), [socket, held](const WebReply &reply) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                send(reply, std::move(*held));
        });
    };
    // Every path gets the same handler. answer() dispatches by path, and unknown paths never reach
    // it.
    for (const char *path : {"/", "/login", "/password", "/month", "/statement.pdf", "/logout", "/style.css"})
        m_server->route(QString::fromLatin1(path), serve);
    if (!m_settings.certificate.isEmpty()) {
        QFile cert(m_settings.certificate), key(m_settings.key);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Не читаются сертификат или ключ: %1, %2.")
                         .arg(m_settings.certificate, m_settings.key);
            return 0;
        }
        const QSslCertificate certificate(&cert, QSsl::Pem);
        const QByteArray pem = key.readAll();
        // Tries the key as RSA first, then as EC.
        QSslKey privateKey(pem, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull())
            privateKey = QSslKey(pem, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || privateKey.isNull()) {
            *error = QStringLiteral("Сертификат или ключ не в формате PEM.");
            return 0;
        }
        m_server->sslSetup(certificate, privateKey);
    }
    const quint16 port = m_server->listen(m_settings.address, m_settings.port);
    if (port == 0)
        *error = QStringLiteral("Не удалось слушать %1:%2 (порт занят или нет прав).")
                     .arg(m_settings.address.toString())
                     .arg(m_settings.port);
    return port;
}

QByteArray WebService::cookie(const QString &name, const QString &value, bool clear) const
{
    // Names and values are converted to Latin-1. Tokens are hex, so nothing is lost. HttpOnly
    // keeps the cookie out of scripts, and SameSite=Strict keeps it off cross-site requests.
    QByteArray c = name.toLatin1() + '=' + value.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_settings.secureCookies)
        c += "; Secure";
    // Max-Age=0 makes the browser drop the cookie at once.
    if (clear)
        c += "; Max-Age=0";
    return c;
}

void WebService::expireSessions()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    QStringList ended;
    // Tokens are collected first and removed afterwards so the loop's iterator stays valid.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        if (it->seen.secsTo(now) >= kIdleMinutes * 60)
            ended << it.key();
    for (const QString &token : ended)
        endSession(token);
    // Old failure times are pruned and emptied keys are erased, so the map does not keep every
    // login and address ever seen.
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        it->removeIf([&](const QDateTime &t) { return t.secsTo(now) >= kTryMinutes * 60; });
        it = it->isEmpty() ? m_failures.erase(it) : std::next(it);
    }
}

bool WebService::sessionOf(const WebRequest &request, QString *token, Session *session)
{
    const QString t = request.cookies.value(QStringLiteral("tabel_session"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A thread's connections can only be reached from that thread, so each one cleans its own
    // here, under the lock, against the live sessions.
    QMutexLocker lock(&m_mutex);
    // This thread's connections of sessions that ended go with them.
    for (auto it = t_connections.begin(); it != t_connections.end();)
        it = m_sessions.contains(it->first) ? std::next(it) : t_connections.erase(it);
    auto it = m_sessions.find(t);
    if (t.isEmpty() || it == m_sessions.end())
        return false;
    // An idle session is also ended on access, in case the timer has not run yet.
    if (it->seen.secsTo(now) >= kIdleMinutes * 60) {
        endSession(t);
        t_connections.erase(t);
        return false;
    }
    // Each successful lookup renews the idle time. The caller gets a copy of the session taken
    // under the lock.
    it->seen = now;
    *token = t;
    *session = *it;
    return true;
}

// Callers hold m_mutex. This does not touch t_connections, which each thread cleans itself.
void WebService::endSession(const QString &token)
{
    m_sessions.remove(token);
    m_pages.remove(token);
}

int WebService::waitMinutes(const QString &login, const QString &address)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    int wait = 0;
    // Two counters are checked: one per login, case-insensitive, and one per client address. The
    // longer wait wins.
    for (const QString &key :
         {QStringLiteral("login:") + login.toLower(), QStringLiteral("address:") + address}) {
        QList<QDateTime> &tries = m_failures[key];
        tries.removeIf([&](const QDateTime &t) { return t.secsTo(now) >= kTryMinutes * 60; });
        if (tries.size() >= kTries) {
            // The wait lasts until the kTries-th newest failure is kTryMinutes old, rounded up to
            // whole minutes. Example: with a 15-minute window and that failure 100 s old, 800 s
            // remain, which gives 14 minutes.
            const qint64 seconds = kTryMinutes * 60 - tries.at(tries.size() - kTries).secsTo(now);
            wait = std::max(wait, int((seconds + 59) / 60));
        }
    }
    return wait;
}

void WebService::recordFailure(const QString &login, const QString &address)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    m_failures[QStringLiteral("login:") + login.toLower()].append(now);
    m_failures[QStringLiteral("address:") + address].append(now);
}

WebReply WebService::loginForm(const QString &message, int status, const QString &login)
{
    // Each form gets a fresh token, both in the page and in a cookie. logIn accepts only a form
    // whose field equals the cookie.
    const QString csrf = randomToken(16);
    WebReply r = page(status, loginPage(csrf, message, login));
    r.headers.append({"Set-Cookie", cookie(QStringLiteral("tabel_csrf"), csrf)});
    return r;
}

WebReply WebService::answer(const WebRequest &request)
{
    // The stylesheet needs no session and is answered before any lookup.
    if (request.path == QLatin1String("/style.css")) {
        WebReply r = page(200, styleSheet());
        r.type = "text/css";
        return r;
    }
    QString token;
    Session session;
    const bool in = sessionOf(request, &token, &session);
    // A POST to /login always reaches logIn, even with a live session, and a successful login
    // issues a new token.
    if (request.path == QLatin1String("/login") && request.post)
        return logIn(request);
    if (!in) {
        if (request.path == QLatin1String("/") || request.path == QLatin1String("/login"))
            return loginForm(QString());
        // A leftover session cookie means the session ended, which gets a different message from a
        // first visit.
        if (request.cookies.contains(QStringLiteral("tabel_session")))
            return loginForm(QStringLiteral("Сеанс закончился. Войдите снова."), 401);
        return loginForm(QStringLiteral("Войдите, чтобы увидеть свою страницу."), 401);
    }
    if (request.path == QLatin1String("/logout"))
        return request.post ? logOut(request, token, session) : redirect(QStringLiteral("/"));
    if (request.path == QLatin1String("/password"))
        return request.post ? changePassword(request, token, session)
                            : page(200, passwordPage(session.csrf, QString()));
    // Until the password is changed, every page except logout and password redirects there.
    if (session.mustChange)
        return redirect(QStringLiteral("/password"));
    if (request.path == QLatin1String("/month") || request.path == QLatin1String("/statement.pdf"))
        return month(request, token, session, request.path.endsWith(QLatin1String(".pdf")));
    // Any other routed path, such as "/", leads a signed-in worker to the month page.
    return redirect(QStringLiteral("/month"));
}

WebReply WebService::logIn(const WebRequest &request)
{
    const QString login = request.form.queryItemValue(QStringLiteral("login"), QUrl::FullyDecoded).trimmed();
    const QString password = request.form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QString csrf = request.form.queryItemValue(QStringLiteral("csrf"), QUrl::FullyDecoded);
    if (csrf.isEmpty() || csrf != request.cookies.value(QStringLiteral("tabel_csrf")))
        return loginForm(QStringLiteral("Форма входа устарела. Введите вход и пароль ещё раз."), 403, login);
    // Length limits are checked before any database work.
    if (login.isEmpty() || password.isEmpty() || login.size() > 63 || password.size() > 200)
        return loginForm(QStringLiteral("Введите вход и пароль."), 400, login);
    // The limit is checked before trying the database, so a blocked login never reaches the
    // server.
    if (const int wait = waitMinutes(login, request.address); wait > 0)
        return loginForm(QStringLiteral("Слишком много неверных паролей. Повторите через %1 мин.").arg(wait),
                         429, login);
    std::unique_ptr<Connection> c;
    try {
        c = openAs(readSource(), login, password);
    } catch (const DataError &e) {
        if (!wrongCredentials(e.message())) {
            log(QStringLiteral("вход %1: сервер недоступен: %2").arg(login, e.message()));
            return unavailable();
        }
        recordFailure(login, request.address);
        log(QStringLiteral("вход %1 с %2: неверный пароль").arg(login, request.address));
        return loginForm(QStringLiteral("Неверный вход или пароль."), 401, login);
    }
    Session s;
    try {
        // The worker comes from a database function called as this login. A null result or an
        // error leaves worker at 0, and the login is refused.
        QSqlQuery q = execBound(
            c.get(), QStringLiteral("select worker_id, must_change from accounts_dep.tabel_worker_me()"), {});
        if (q.next() && !q.value(0).isNull()) {
            s.worker = q.value(0).toInt();
            s.mustChange = q.value(1).toBool();
        }
    } catch (const DataError &) {
        // Not a worker's login: the function is not his to call.
    }
    if (s.worker == 0)
        return loginForm(QStringLiteral("Этот вход не для страницы работника."), 403, login);
    s.login = login;
    s.password = password;
    s.csrf = randomToken(16);
    s.seen = QDateTime::currentDateTimeUtc();
    const QString token = randomToken(32);
    {
        QMutexLocker lock(&m_mutex);
        // A successful login clears the login's failures but not the address's.
        m_failures.remove(QStringLiteral("login:") + login.toLower());
        m_sessions.insert(token, s);
    }
    // The connection stays in this pool thread. Other threads open their own the first time they
    // serve this session.
    t_connections[token] = std::move(c);
    log(QStringLiteral("вход %1 (работник %2) с %3").arg(login).arg(s.worker).arg(request.address));
    WebReply r = redirect(s.mustChange ? QStringLiteral("/password") : QStringLiteral("/month"));
    r.headers.append({"Set-Cookie", cookie(QStringLiteral("tabel_session"), token)});
    // The CSRF cookie of the login form is no longer needed and is cleared.
    r.headers.append({"Set-Cookie", cookie(QStringLiteral("tabel_csrf"), QString(), true)});
    return r;
}

WebReply WebService::changePassword(const WebRequest &request, const QString &token, Session session)
{
    const QString password = request.form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QString again = request.form.queryItemValue(QStringLiteral("again"), QUrl::FullyDecoded);
    // The token must match the session's own, fixed at login.
    if (request.form.queryItemValue(QStringLiteral("csrf"), QUrl::FullyDecoded) != session.csrf)
        return page(403,
                    passwordPage(session.csrf, QStringLiteral("Форма устарела. Введите пароль ещё раз.")));
    if (password != again)
        return page(400, passwordPage(session.csrf, QStringLiteral("Пароли не совпадают.")));
    if (password == session.password)
        return page(
            400, passwordPage(session.csrf, QStringLiteral("Новый пароль должен отличаться от прежнего.")));
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        return page(400, passwordPage(session.csrf, problem));
    try {
        // Written on the primary: a standby only reads.
        std::unique_ptr<Connection> primary =
            openAs(m_where.connectionString(), session.login, session.password);
        // This connection is used only for the change and is closed when the block ends.
        changeOwnPassword(primary.get(), password);
    } catch (const DataError &e) {
        log(QStringLiteral("пароль %1: %2").arg(session.login, e.message()));
        return page(503, passwordPage(session.csrf, QStringLiteral("Пароль не изменён: основной сервер не "
                                                                   "ответил. Повторите позже.")));
    }
    {
        // This request's copy of the session is now stale. The shared entry is updated, if it
        // still exists, so later connections use the new password.
        QMutexLocker lock(&m_mutex);
        auto it = m_sessions.find(token);
        if (it != m_sessions.end()) {
            it->password = password;
            it->mustChange = false;
        }
    }
    log(QStringLiteral("вход %1: пароль изменён").arg(session.login));
    return redirect(QStringLiteral("/month"));
}

WebReply WebService::logOut(const WebRequest &request, const QString &token, const Session &session)
{
    // A form with the wrong token only returns to the month page. The session is kept.
    if (request.form.queryItemValue(QStringLiteral("csrf"), QUrl::FullyDecoded) != session.csrf)
        return redirect(QStringLiteral("/month"));
    {
        QMutexLocker lock(&m_mutex);
        endSession(token);
    }
    // This thread's connection closes now. Other threads drop theirs at their next session lookup.
    t_connections.erase(token);
    WebReply r = loginForm(QStringLiteral("Вы вышли."));
    r.headers.append({"Set-Cookie", cookie(QStringLiteral("tabel_session"), QString(), true)});
    return r;
}

WebReply WebService::month(const WebRequest &request, const QString &token, const Session &session, bool pdf)
{
    const QList<QDate> months = lastTwelveMonths();
    const std::optional<QDate> asked = askedMonth(request, months);
    if (!asked)
        return page(404, messagePage(QStringLiteral("Нет такого месяца"),
                                     QStringLiteral("Страница показывает последние двенадцать месяцев.")));
    const QDate chosen = *asked;
    if (!ownPage(request, session.worker))
        return page(403, messagePage(QStringLiteral("Нет доступа"),
                                     QStringLiteral("Здесь видна только своя страница.")));
    try {
        // operator[] creates an empty entry, and the connection is opened lazily on the first
        // request in this thread.
        auto &c = t_connections[token];
        if (!c)
            c = openAs(readSource(), session.login, session.password);
        if (!pdf) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // The cache is checked again because the server-thread check may have been skipped, or
            // the entry may have aged out in between.
            if (m_settings.cacheSeconds > 0)
                if (std::optional<QByteArray> kept = pageKept(token, chosen))
                    return page(200, *kept);
            WebReply reply =
                page(200, monthPage(c.reader->read(session.worker, chosen), months, session.csrf));
            if (m_settings.cacheSeconds > 0) {
                QMutexLocker lock(&m_mutex);
                // The page is stored only while the session exists, so a logout during the read
                // leaves nothing behind.
                if (m_sessions.contains(token))
                    m_pages[token].insert(chosen, Page{reply.body, now});
            }
            return reply;
        }
        PayStatementRequest r;
        r.from = chosen;
        // The range runs from the chosen month's first day to the first day of the next month.
        r.to = chosen.addMonths(1);
        r.worker = session.worker;
        r.ownRows = true;
        r.shopName = shopNameSetting();
        std::vector<PayStatement> statements = preparePayStatements(c.connection.get(), r);
        if (statements.empty())
            return page(404, messagePage(QStringLiteral("Листка нет"), noPayStatementsMessage()));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The report engine's fonts are shared: one document painted at a time.
            QMutexLocker lock(&m_pdfMutex);
            if (!joinPayStatements(std::move(statements))
                     .writePdf(&buffer, QStringLiteral("Расчётный листок")))
                return page(500, messagePage(QStringLiteral("Ошибка"),
                                             QStringLiteral("Листок не удалось составить.")));
        }
        WebReply reply = page(200, buffer.data());
        reply.type = "application/pdf";
        const QString name =
            QStringLiteral("Расчётный листок %1.pdf").arg(chosen.toString(QStringLiteral("yyyy-MM")));
        // filename gives an ASCII name. filename* gives the Russian name, percent-encoded as
        // UTF-8, for clients that read it.
        reply.headers.append(
            {"Content-Disposition", "attachment; filename=\"statement-" +
                                        chosen.toString(QStringLiteral("yyyy-MM")).toLatin1() +
                                        ".pdf\"; filename*=UTF-8''" + QUrl::toPercentEncoding(name)});
        return reply;
    } catch (const DataError &e) {
        // A database error drops this thread's connection, so the next request opens a new one.
        t_connections.erase(token);
        log(QStringLiteral("страница %1: %2").arg(session.login, e.message()));
        // A conflict with the standby's recovery gets its own message. Every other error counts as
        // the server being unavailable.
        if (isRecoveryConflict(e.message()))
            return page(503,
                        messagePage(QStringLiteral("Данные обновляются"),
                                    QStringLiteral("Резервный сервер сейчас принимает изменения. Обновите "
                                                   "страницу через минуту.")));
        return unavailable();
    }
}

} // namespace tabel

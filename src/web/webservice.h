#pragma once

#include "data/connectionstring.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QUrlQuery>

#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerResponse;
class QHttpServerResponder;

namespace tabel {

// [web] of the settings files: where the page listens, and its certificate and key for HTTPS.
// Without them it listens on 127.0.0.1 alone, for a reverse proxy in front.
struct WebSettings
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8080;
    QString certificate, key;
    bool secureCookies = false; // behind a proxy that speaks HTTPS (https = yes)
    int threads = 8;
    // A month's page is read again after this many seconds at most ("Данные на" says when it was
    // read); 0 reads it on every request.
    int cacheSeconds = 5;
    // Why the settings cannot be used; empty when they can.
    QString refusal;
};
WebSettings webSettings();

// What a request holds, copied out of the server's own object so that a pool thread may answer it.
struct WebRequest
{
    bool post = false;
    QString path;
    QUrlQuery query;
    QUrlQuery form;
    QHash<QString, QString> cookies;
    QString address;
};

struct WebReply
{
    int status = 200;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The workers' own pages. A worker logs in with his database login; the service reads through a
// connection of that login, so what the server's row-level security gives him is all it can show.
// The service keeps no login of its own.
class WebService
{
public:
    // where: the shop's database; the pages read from its report server when the settings name one,
    // a password is changed on the primary.
    WebService(const CommandLine &where, const WebSettings &settings);
    ~WebService();
    WebService(const WebService &) = delete;
    WebService &operator=(const WebService &) = delete;

    // The port listened on, or 0 with the reason in error.
    quint16 listen(QString *error);
    // One request answered, in the calling thread (the tests call it directly too).
    WebReply answer(const WebRequest &request);
    // Sessions idle for 30 minutes end; called every minute.
    void expireSessions();

    static constexpr int kIdleMinutes = 30;
    static constexpr int kTries = 5;
    static constexpr int kTryMinutes = 10;

private:
    struct Session
    {
        QString login, password;
        int worker = 0;
        bool mustChange = false;
        QString csrf;
        QDateTime seen;
    };
    CommandLine m_where;
    WebSettings m_settings;
    std::unique_ptr<QHttpServer> m_server;
    QThreadPool m_pool;
    QMutex m_mutex; // sessions and tries
    QHash<QString, Session> m_sessions;
    QHash<QString, QList<QDateTime>> m_failures; // "login:…" and "address:…"
    struct Page
    {
        QByteArray body;
        QDateTime read;
    };
    QHash<QString, QHash<QDate, Page>> m_pages; // by session: each read with that session's login
    QMutex m_pdfMutex;

    QString readSource() const;
    WebReply loginForm(const QString &message, int status = 200, const QString &login = QString());
    WebReply logIn(const WebRequest &request);
    WebReply changePassword(const WebRequest &request, const QString &token, Session session);
    WebReply month(const WebRequest &request, const QString &token, const Session &session, bool pdf);
    WebReply logOut(const WebRequest &request, const QString &token, const Session &session);
    // The minutes to wait before the next try, 0 when one may try now.
    int waitMinutes(const QString &login, const QString &address);
    void recordFailure(const QString &login, const QString &address);
    void endSession(const QString &token); // with the lock held
    // The month's page read for this session a moment ago, if the request asks for it.
    std::optional<QByteArray> keptPage(const WebRequest &request);
    std::optional<QByteArray> pageKept(const QString &token, const QDate &month);
    static void send(const WebReply &reply, QHttpServerResponder &&responder);
    bool sessionOf(const WebRequest &request, QString *token, Session *session);
    QByteArray cookie(const QString &name, const QString &value, bool clear = false) const;
};

} // namespace tabel

#pragma once

#include <QString>

namespace tabel {

// The SCRAM-SHA-256 secret of a login's password, as libpq makes it (PQencryptPasswordConn): what the
// server stores and is sent instead of the password, so that no statement's text or log holds the
// password itself. Throws DataError when libpq cannot make it.
QString scramSecret(const QString &password, const QString &login);

} // namespace tabel

#pragma once

#include <QString>

namespace tabel {

// Whether standard input is a terminal a person types at.
bool stdinIsTerminal();
// One line of standard input without its line end; on a terminal, the prompt first (on stderr) and,
// for a secret, the typed text not shown. Empty at the end of input.
QString readInputLine(const QString &prompt, bool secret);

} // namespace tabel

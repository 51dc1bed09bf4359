/*
 * Reads one line of standard input. Only when stdin is a terminal does it print the prompt on
 * stderr and, for secrets, turn off echo while the line is typed.
 */
#include "app/terminalinput.h"

#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace tabel {

bool stdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

QString readInputLine(const QString &prompt, bool secret)
{
    const bool terminal = stdinIsTerminal();
    termios saved{};
    bool hidden = false;
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        if (secret && tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // Settings are restored only if echo was really turned off. TCSAFLUSH also discards
            // input typed before the switch.
            hidden = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    std::string line;
    for (int ch = std::getchar(); ch != EOF && ch != '\n'; ch = std::getchar())
        line.push_back(char(ch));
    // A line that ended in CRLF loses its CR here.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (hidden) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key pressed by the user was not echoed, so a newline is printed to move the
        // cursor on.
        std::fputs("\n", stderr);
    }
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

} // namespace tabel

#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

namespace tabel {

// What the program is asked to do: open its windows, or one of the commands run without a window.
enum class ProgramMode { Windows, Info, Database, Report, Import };

// The program's command line. Every mode and option is registered once, here: the parser, the
// refusal of an unknown or misplaced option and --help are all made from the same list.
//   tabel [DATABASE SERVER] [options]
// Options take their value as "--name VALUE" or "--name=VALUE".
class ProgramArguments
{
public:
    explicit ProgramArguments(const QStringList &arguments); // arguments[0] is the program

    ProgramMode mode() const { return m_mode; }
    // Why the command line cannot be run as given (without "Ошибка: "); empty when it can. The
    // windows take what they know and leave the rest, as before.
    const QString &refusal() const { return m_refusal; }

    bool isSet(const QString &name) const; // a name without its dashes
    std::optional<QString> value(const QString &name) const;
    // The program and DATABASE SERVER with the options that choose the connection (--native, --user,
    // --admin-user), as parseCommandLine reads them.
    QStringList connectionArguments() const;

    // The help, made from the registered options.
    static QString helpText(const QStringList &settingsFiles);

private:
    // Why a command's line cannot run: two commands, an unknown or misplaced option, a stray
    // argument; empty when it can.
    QString commandRefusal(bool parsed, const QStringList &choosers) const;

    QCommandLineParser m_parser;
    ProgramMode m_mode = ProgramMode::Windows;
    QString m_refusal;
    QStringList m_arguments;
};

} // namespace tabel

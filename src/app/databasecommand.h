#pragma once

namespace tabel {

class ProgramArguments;

// The administrator's commands, run without a window:
//   tabel [DATABASE SERVER] --check-database     what the database lacks for this version; exit 0
//                                                 when nothing, 1 otherwise (nothing is changed)
//   tabel [DATABASE SERVER] --prepare-database   applies what is missing; exit 0 when ready
// Both reach the database through libpq, whatever the driver setting.
int runDatabaseCommand(const ProgramArguments &arguments);

// tabel --help, tabel --version.
int runInfoCommand(const ProgramArguments &arguments);

} // namespace tabel

#pragma once

#include <QString>
#include <QtGlobal>

// The calls about processes and the user's session that Qt does not make.
namespace orvel::platform {

// What process `pid` holds in memory now (its resident set); 0 when that cannot be read.
qint64 ResidentBytes(qint64 pid);

// Ends process `pid` at once, giving it no chance to clean up; false when it could not be
// ended (gone already, or not the user's).
bool EndProcess(qint64 pid);

// The folder of the running program, found before any application object exists (which
// QCoreApplication::applicationDirPath needs); empty when the system does not say.
QString ProgramFolder();

// Whether the program runs with the system's highest rights, under which the browser engine
// will not start its sandbox.
bool RunsAsSuperUser();

// Where a lock held for the user's session goes: the session's own runtime folder when there
// is one, else the temp folder with the user in the name, so that another user's lock neither
// blocks this one nor can be taken over.
QString SessionLockPath(const QString& name);

// Starts this program again in this process, with `argv` (null-ended), in place of what runs
// now; returns only when it could not, with why.
QString RestartProgram(char** argv);

}  // namespace orvel::platform

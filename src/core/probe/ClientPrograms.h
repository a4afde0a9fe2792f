#pragma once

#include <QString>

// Where a client program is: QStandardPaths::findExecutable on PATH, with
// what it found remembered for the PATH of the moment while it is still an
// executable there. A cycle asks for plink once per check, and the search
// looks into every folder of PATH; a PATH changed, or a program removed or
// not found, is searched for afresh.
QString findClientProgram(const QString& program);

#pragma once

#include <QString>
#include <optional>

// What a server's fields may hold, whoever enters them: the add/edit dialog
// as it is typed, an import as it is read. Pure text rules.

// The domain and host boxes take at most this many characters.
inline constexpr int MaxNameLength = 50;
// The port box takes at most this many digits.
inline constexpr int MaxPortDigits = 5;
inline constexpr int MaxPasswordLength = 255;

// Why a name cannot name one file directly inside the working directory:
// ".", "..", a path separator, NUL or another control character; what names
// the field in the answer ("domain").
std::optional<QString> fileNameProblem(const QString& name, const QString& what);

// Why a typed password cannot be stored as single-byte codes, or nothing when
// it can. An empty one can: that server logs in by key only.
std::optional<QString> passwordEntryProblem(const QString& plain);

// Why a port text is not one the checks can use: digits only, at most five,
// 1 to 65535. An empty port is allowed (the checks then use 22).
std::optional<QString> portProblem(const QString& port);

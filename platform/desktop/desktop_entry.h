#pragma once
// Writing values of freedesktop.org desktop entries (the .desktop files of the
// autostart folder and of the applications folder).

#include <QString>

namespace qm::platform {

// One argument of an Exec= key (such as the program path), as it is written in the
// file. An argument that is empty or holds a reserved character (space, tab, newline,
// ", ', \, >, <, ~, |, &, ;, $, *, ?, #, (, ), `) is put in double quotes, and inside
// the quotes ", `, $ and \ get a backslash. The key's value is then a string value, so
// its own escapes apply on top: a backslash is written \\ (a literal backslash inside
// quotes ends up as four), newline, tab and carriage return as \n, \t, \r; and a
// literal % is written %% so that it is not read as a field code.
QString desktopExecArgument(const QString &argument);

} // namespace qm::platform

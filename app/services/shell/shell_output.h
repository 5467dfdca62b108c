#pragma once
// Console output of child programs: splitting a byte stream into lines and decoding
// each line, and the text settings a child gets so that it speaks UTF-8.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qm {

// Splits the chunks of one output stream into lines. A line ends at a line feed, a
// carriage return, or a carriage return directly followed by a line feed (one break,
// also when the two bytes arrive in different chunks). Bytes after the last break are
// carried over to the next chunk; finish() gives the last line when the stream ended
// without a break. One instance per stream.
class ShellOutputLines {
public:
    QStringList feed(const QByteArray &chunk);
    QStringList finish();

private:
    QByteArray m_carry;
    bool m_lastWasCr = false;
};

// Strict UTF-8 when the bytes are valid UTF-8, else Windows-1252 (decodeWindows1252).
QString decodeShellBytes(const QByteArray &bytes);
// Every byte as the code point of its value, except 0x80 to 0x9F, which map as the
// WHATWG windows-1252 index (0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their own value).
QString decodeWindows1252(const QByteArray &bytes);

// Only the variables to add for a child: "PYTHONUTF8" = "1" and "PYTHONIOENCODING" =
// "utf-8", each unless the environment already has a non-empty variable of that name
// (compared ignoring case).
QProcessEnvironment childTextEnvironment(const QProcessEnvironment &environment);

} // namespace qm

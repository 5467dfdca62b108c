#pragma once
// What a screen share speaks on its data channels, shared by this computer (the host)
// and the person's viewer: the capability set of a hello, the order check of stamped
// input, text cut to the wire's limit, pictures cut into base64 chunks and put back
// together, the key codes of "key" messages and the paste chords. Every message is one
// JSON object sent as text; "t" names its type.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

namespace remote {

inline constexpr int kProtocolVersion = 2;
// Text on the wire is cut to this many UTF-16 code units.
inline constexpr qsizetype kClipTextLimit = 60'000;
// A picture travels in chunks of this many PNG bytes (65,536 base64 characters).
inline constexpr qsizetype kClipChunkBytes = 49'152;
// The largest picture sent or put back together.
inline constexpr qsizetype kClipImageLimit = 10 * 1024 * 1024;

// The capabilities this host lists in its hello, in the order it sends them.
QStringList hostCaps();
// The host's hello message.
QVariantMap hostHello();

// A paste chord the viewer may ask for: "ctrl+v", "ctrl+shift+v" or "shift+Insert";
// with acceptTrue a JSON true stands for "ctrl+v". Anything else gives none.
std::optional<QString> pasteChord(const QVariant &value, bool acceptTrue);

// The key name of a "key" message's code (Android key codes), or none.
std::optional<QString> keyNameForCode(qint64 code);

// A field of a received message whose JSON type is wrong (text where a number belongs);
// the message is dropped.
class WireTypeError : public std::runtime_error {
public:
    WireTypeError() : std::runtime_error("wrong type in a remote message") {}
};

// Field readers of received messages: a missing key gives the fallback, a number read
// as an integer is truncated toward zero, any other JSON type throws WireTypeError.
qint64 wireInt(const QVariantMap &message, const QString &key, qint64 fallback);
double wireReal(const QVariantMap &message, const QString &key, double fallback);
QString wireText(const QVariantMap &message, const QString &key, const QString &fallback = {});

} // namespace remote

// The capabilities in a hello's "caps": its text entries when it is a list, else none.
struct RemoteCaps {
    static QSet<QString> parse(const QVariant &caps);
};

// The order check of stamped input: moves on the unreliable channel that arrive after
// a newer message are stale and dropped; reliable messages always pass.
class InputOrder {
public:
    bool admit(std::optional<qint64> n, bool reliable);
    qint64 last() const { return m_last; }

private:
    qint64 m_last = -1;
};

// Clipboard text as it goes on the wire: none for empty text, else at most 60,000
// UTF-16 code units.
std::optional<QString> clipForWire(const std::optional<QString> &text);

// The "clipimg" messages that carry a PNG: 49,152 bytes a chunk, base64 with padding;
// the last one also carries the paste chord when one is given.
QList<QVariantMap> clipImageMessages(const QByteArray &png, const QString &id,
                                     const std::optional<QString> &chord = std::nullopt);

// Puts a picture back together from its chunks; a chunk out of place discards it.
class ClipImageAssembler {
public:
    // The complete PNG once the last chunk arrived in order, else none.
    std::optional<QByteArray> add(const QVariantMap &message);
    void reset();
    bool collecting() const { return m_id.has_value(); }

private:
    std::optional<QString> m_id;
    qint64 m_next = 0;
    qsizetype m_total = 0;
    QList<QByteArray> m_parts;
};

} // namespace qm

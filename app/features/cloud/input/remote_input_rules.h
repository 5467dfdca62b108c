#pragma once
// The rules the remote screen page applies to input and to what it shows, kept apart
// from the page so each can be checked on its own: the named keys (Android key codes
// in "key" messages, X keysym names in combinations), what one key press sends, the
// paste chords, the wheel's sums in 120ths of a notch, pixels per notch, where a point
// of the video box lands, the zoomed view's offset, the video box in its area, the
// live status line, the answer's H.264 level and the banner's elapsed time.

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm::remote_view {

// One named key: its Android key code and its X keysym name.
struct NamedKey {
    int code = 0;
    QString name;
};

// The named key of a Qt key, or none (F11 and printable keys have none).
std::optional<NamedKey> namedKey(int qtKey);

// The name of a key in combinations: the named key's, "space", or a single ASCII
// letter or digit of the key's label in lower case; none otherwise.
std::optional<QString> keySpecName(int qtKey, const QString &label);

// Modifiers held while a key or button goes down.
struct Mods {
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool shift = false;
};

// The paste chord of a key press, or none: only with a host offering "clip".
std::optional<QString> pasteChordFor(int qtKey, const Mods &mods, const QSet<QString> &caps);

// What one key press (down or repeat) does.
struct KeyOutcome {
    enum Kind { Ignored, Handled, ToggleImmersive, Paste, Send };
    Kind kind = Ignored;
    QString chord;          // Paste
    QList<QVariantMap> out; // Send: the messages, in order
};
// label: the key's label as the keyboard shows it (its unshifted character); text:
// the character the press produces.
KeyOutcome keyOutcome(int qtKey, const QString &label, const QString &text, const Mods &mods, bool repeat,
                      const QSet<QString> &caps);

// A full press of a named key: down then up.
QList<QVariantMap> keyPress(int code);

// Typed text turned into "text" runs and Enter and Tab presses, by user-perceived
// characters; lineBreak tells whether an Enter went out.
QList<QVariantMap> typedText(const QString &text, bool *lineBreak = nullptr);

// The wheel's amounts not yet sent, in 120ths of a notch.
class WheelAccumulator {
public:
    void add(double horizontal, double vertical) {
        m_h += horizontal;
        m_v += vertical;
    }
    // The whole parts (toward zero), taken off the sums; none when both are 0.
    std::optional<std::pair<qint64, qint64>> take();
    void reset() { m_h = m_v = 0; }
    double horizontal() const { return m_h; }
    double vertical() const { return m_v; }

private:
    double m_h = 0;
    double m_v = 0;
};

// Pixels of scrolling per wheel notch for a number of lines a notch: 100 for 0, for
// more than 99 or when unknown, else lines × 100 / 3.
double pxPerNotchFor(std::optional<int> lines);
// This computer's setting (QStyleHints::wheelScrollLines), read once per process.
double pxPerNotch();

// The mouse buttons of Qt button bits, in the order left, middle, right, back,
// forward, as the wire numbers them (1, 2, 3, 8, 9).
struct ButtonBit {
    int qtBit;
    int wire;
};
const QList<ButtonBit> &buttonOrder();

// The video box in an area: the frame's aspect ratio, centred; the whole area while
// the frame's shape is unknown.
QRectF videoRect(int frameW, int frameH, const QSizeF &area);
// A point of the video box (relative to the box) as fractions of the frame, held
// between 0 and 1.
QPointF framePoint(const QPointF &point, const QRectF &rect);
// How far the zoomed video moves so the touch cursor stays in view.
QPointF zoomOffset(double zoom, double cursorX, double cursorY, const QSizeF &size);

// The source picker's layout: the monitors with a size, drawn as arranged and scaled
// to the width given (at most 220 high), and every other source as a row.
struct SourceTile {
    QString id;
    QRectF rect;
};
struct SourceLayout {
    QList<SourceTile> tiles;
    QStringList rowIds;
    QSizeF mapSize;
    QString subtitle;
};

struct SourceInfo {
    QString id;
    QString type;
    std::optional<qint64> left, top, width, height;
};
SourceLayout sourceLayout(const QList<SourceInfo> &sources, double availableWidth);

// The live status line's parts joined by "  ·  ".
QString liveDetail(int width, int height, int fps, int kbps, const QString &hostLimit, const QString &deviceName);

// The answer's H.264 levels below 5.1 raised to 5.1; profiles kept.
QString coverAndroidH264Level(const QString &sdp);

// The banner's running time: "07:05" under an hour, "1:02:09" from one hour on.
QString elapsedText(qint64 ms);

} // namespace qm::remote_view

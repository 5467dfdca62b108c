#pragma once
// Input from a person controlling this computer from another device: the viewer's
// pointer, wheel, key, chord and text messages become batches of input records
// (platform/remote/input_records.h) aimed at the shared screen or window. The records go
// to the X server through XTest when this session has one; otherwise (a session
// without X11) to the input helper, which injects through the kernel's uinput device.
// Also: the displays and windows of this desktop, the blocker text the viewer is told
// when input cannot reach the screen, and whether the focused control takes text.

#include "platform/remote/input_records.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

namespace remote {
// Blocker texts the host sends the viewer as "notice" when input cannot reach the screen.
QString secureScreenBlocker();
QString elevatedWindowBlocker();
QString macAccessBlocker();
} // namespace remote

// One attached display, in virtual-desktop pixels.
struct DesktopDisplay {
    int index = 0;
    QString name;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    // "Display(0 DP-1 1920x1080 @0,0 primary)"
    QString text() const;
};

class DesktopDisplays {
public:
    static QList<DesktopDisplay> enumerate();
    // The display of a capture source: the one whose index is the id read as an
    // integer, else the one at the ordinal, else none.
    static std::optional<DesktopDisplay> resolve(std::optional<int> ordinal, const QString &id);
    static QRect virtualDesktop();
    static std::optional<QRect> windowRect(quint64 window);
    static std::optional<QPoint> cursorPos();

    // The X display every desktop call uses; empty means $DISPLAY. Tests aim it at an X
    // server of their own.
    static void setDisplayName(const QString &name);
    static QString displayName();
};

// Where injected records go when they are not handed to the input helper.
class InputInjector {
public:
    virtual ~InputInjector() = default;
    // How many records were injected.
    virtual std::uint32_t inject(const std::vector<unsigned char> &records, std::uint32_t count) = 0;
    // Whether this injector can reach the screen at all.
    virtual bool available() = 0;
};

class RemoteInput {
public:
    static RemoteInput &instance();

    // The target area and the window to follow; a width or height below 1 targets the
    // whole desktop.
    void configure(int left, int top, int width, int height, std::optional<quint64> followWindow = std::nullopt);
    void moveTo(double nx, double ny);
    void buttonDown(int button, double nx, double ny);
    void buttonUp(int button, double nx, double ny);
    void scroll(int steps, double nx, double ny);
    void wheel(int dx, int dy, double nx, double ny);
    void typeText(const QString &text);
    void pressNamed(const QString &name);
    void pressCombo(const QString &combo);
    void holdMods(const QStringList &names);
    void releaseMods(const QStringList &names);
    void releaseAll();
    // The text for the viewer when input cannot reach the screen, else none; checked
    // at most every 2 s.
    std::optional<QString> inputBlocker();
    // The pixel a position at the centre of the target area lands on.
    QPoint debugPixelFor();

    // The absolute position (0..65535 across the desktop) of a normalised position.
    std::pair<int, int> toAbsolute(double nx, double ny) const;

    // Key events of the operations above, without sending them.
    static std::vector<input::KeyEvent> comboEvents(const QString &combo);
    static std::vector<input::KeyEvent> textEvents(const QString &text);
    static std::optional<std::uint16_t> keyCodeFor(const QString &name);
    static std::optional<std::uint16_t> modifierCodeFor(const QString &name);

    // Tests: where records go instead of XTest and the helper (not owned; nullptr
    // restores), and what the blocker check finds.
    void setInjectorForTests(InputInjector *injector);
    void setBlockerProbeForTests(std::function<std::optional<QString>()> probe);

    static constexpr int kKeyBatch = 400;
    static constexpr qint64 kBlockerCacheMs = 2000;

private:
    RemoteInput();
    void sendKeys(const std::vector<input::KeyEvent> &events);
    void sendMouse(std::uint32_t flags, std::optional<std::pair<double, double>> at, std::int32_t data = 0);
    void inject(const std::vector<input::Record> &records);
    std::optional<QString> findBlocker();

    QRect m_target;
    QRect m_desktop;
    std::optional<quint64> m_follow;
    qint64 m_blockerCheckedAt = -1;
    std::optional<QString> m_blocker;
    InputInjector *m_testInjector = nullptr;
    std::function<std::optional<QString>()> m_blockerProbe;
};

// Whether the control with the keyboard focus takes typed text: true, false, or none
// when that cannot be told within 2 s.
class RemoteFocus {
public:
    static constexpr qint64 kLimitMs = 2000;
    static QCoro::Task<std::optional<bool>> focusTakesText();
    static void setProbeForTests(std::function<std::optional<bool>()> probe);
};

} // namespace qm

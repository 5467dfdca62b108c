#include "services/device/input/remote_input.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/remote/desktop_focus.h"
#include "platform/remote/x11_desktop.h"
#include "services/device/input/remote_input_helper.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <memory>
#include <mutex>

namespace qm {

namespace remote {

QString secureScreenBlocker() {
    return QStringLiteral("This computer is showing a secure screen (a permission prompt or the lock screen). Remote "
                          "control cannot reach it; answer it on the computer.");
}

QString elevatedWindowBlocker() {
    return QStringLiteral("This window runs as administrator, and Windows blocks remote control of it. Switch to "
                          "another window for now. To control these too, turn on Full control once on this computer: "
                          "open Quillmere there, then Settings, Devices, Full control.");
}

QString macAccessBlocker() {
    return QStringLiteral("This Mac has not allowed Quillmere to control it, so clicks and typing are being dropped. "
                          "On the Mac: System Settings, Privacy & Security, Accessibility, and turn on Quillmere.");
}

} // namespace remote

namespace {

QString &displayNameRef() {
    static QString name;
    return name;
}

// Halves away from zero, as the position arithmetic wants.
long roundAway(double v) { return std::lround(v); }

// The in-process injector: the X server of this session through XTest.
class X11InputInjector final : public InputInjector {
public:
    std::uint32_t inject(const std::vector<unsigned char> &records, std::uint32_t count) override {
        ensure();
        return m_injector->inject(records.data(), count);
    }
    bool available() override {
        ensure();
        if (!m_available)
            m_available = X11Desktop::canInject(DesktopDisplays::displayName());
        return *m_available;
    }

private:
    void ensure() {
        const QString name = DesktopDisplays::displayName();
        if (!m_injector || m_name != name) {
            m_injector = std::make_unique<X11Injector>(name);
            m_name = name;
            m_available.reset();
        }
    }
    std::unique_ptr<X11Injector> m_injector;
    QString m_name;
    std::optional<bool> m_available;
};

X11InputInjector &x11Injector() {
    static X11InputInjector injector;
    return injector;
}

// Runs the probe on a worker and hands its answer on, unless the limit answered first.
QCoro::Task<void> probeInto(std::function<std::optional<bool>()> job,
                            std::shared_ptr<Completer<std::optional<bool>>> out) {
    std::optional<bool> result;
    try {
        auto working = runOnWorker(std::move(job));
        result = co_await std::move(working);
    } catch (...) {
        result.reset();
    }
    out->complete(result);
}

std::function<std::optional<bool>()> &focusProbeOverride() {
    static std::function<std::optional<bool>()> probe;
    return probe;
}

} // namespace

QString DesktopDisplay::text() const {
    return QStringLiteral("Display(") + QString::number(index) + QLatin1Char(' ') + name + QLatin1Char(' ') +
           QString::number(width) + QLatin1Char('x') + QString::number(height) + QStringLiteral(" @") +
           QString::number(left) + QLatin1Char(',') + QString::number(top) +
           (primary ? QStringLiteral(" primary") : QString()) + QLatin1Char(')');
}

void DesktopDisplays::setDisplayName(const QString &name) { displayNameRef() = name; }

QString DesktopDisplays::displayName() { return displayNameRef(); }

QList<DesktopDisplay> DesktopDisplays::enumerate() {
    QList<DesktopDisplay> out;
    for (const X11Monitor &m : X11Desktop::monitors(displayName())) {
        out.append({m.index, m.name, m.rect.left(), m.rect.top(), m.rect.width(), m.rect.height(), m.primary});
    }
    return out;
}

std::optional<DesktopDisplay> DesktopDisplays::resolve(std::optional<int> ordinal, const QString &id) {
    const QList<DesktopDisplay> displays = enumerate();
    if (displays.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const int wanted = id.toInt(&isNumber);
    if (isNumber) {
        for (const DesktopDisplay &d : displays) {
            if (d.index == wanted)
                return d;
        }
    }
    if (ordinal && *ordinal >= 0 && *ordinal < displays.size())
        return displays.at(*ordinal);
    return std::nullopt;
}

QRect DesktopDisplays::virtualDesktop() { return X11Desktop::virtualDesktop(displayName()).value_or(QRect()); }

std::optional<QRect> DesktopDisplays::windowRect(quint64 window) {
    return X11Desktop::windowRect(window, displayName());
}

std::optional<QPoint> DesktopDisplays::cursorPos() { return X11Desktop::cursorPos(displayName()); }

RemoteInput::RemoteInput() = default;

RemoteInput &RemoteInput::instance() {
    static RemoteInput *input = new RemoteInput();
    return *input;
}

void RemoteInput::configure(int left, int top, int width, int height, std::optional<quint64> followWindow) {
    m_target = QRect(left, top, width, height);
    m_follow = followWindow;
    m_desktop = DesktopDisplays::virtualDesktop();
    if (width < 1 || height < 1)
        m_target = m_desktop;
}

std::pair<int, int> RemoteInput::toAbsolute(double nx, double ny) const {
    QRect source = m_target;
    if (m_follow) {
        if (const auto rect = DesktopDisplays::windowRect(*m_follow))
            source = *rect;
    }
    nx = std::clamp(nx, 0.0, 1.0);
    ny = std::clamp(ny, 0.0, 1.0);
    // A desktop one pixel wide or high has no span to divide by: such a position is 0.
    const double spanX = m_desktop.width() - 1;
    const double spanY = m_desktop.height() - 1;
    const double ax = spanX > 0 ? (source.left() + nx * source.width() - m_desktop.left()) * 65535.0 / spanX : 0;
    const double ay = spanY > 0 ? (source.top() + ny * source.height() - m_desktop.top()) * 65535.0 / spanY : 0;
    return {static_cast<int>(std::clamp<long>(roundAway(ax), 0, 65535)),
            static_cast<int>(std::clamp<long>(roundAway(ay), 0, 65535))};
}

QPoint RemoteInput::debugPixelFor() {
    const auto [ax, ay] = toAbsolute(0.5, 0.5);
    return QPoint(static_cast<int>(roundAway(m_desktop.left() + (m_desktop.width() - 1) * double(ax) / 65535.0)),
                  static_cast<int>(roundAway(m_desktop.top() + (m_desktop.height() - 1) * double(ay) / 65535.0)));
}

std::optional<std::uint16_t> RemoteInput::keyCodeFor(const QString &name) {
    // Linux input key codes (linux/input-event-codes.h).
    static const QHash<QString, std::uint16_t> names = {
        {QStringLiteral("Return"), 28},   {QStringLiteral("Enter"), 28},      {QStringLiteral("BackSpace"), 14},
        {QStringLiteral("Tab"), 15},      {QStringLiteral("Escape"), 1},      {QStringLiteral("Left"), 105},
        {QStringLiteral("Right"), 106},   {QStringLiteral("Up"), 103},        {QStringLiteral("Down"), 108},
        {QStringLiteral("Delete"), 111},  {QStringLiteral("Home"), 102},      {QStringLiteral("End"), 107},
        {QStringLiteral("Page_Up"), 104}, {QStringLiteral("Page_Down"), 109}, {QStringLiteral("Insert"), 110},
        {QStringLiteral("space"), 57},    {QStringLiteral("Space"), 57},
    };
    if (const auto it = names.constFind(name); it != names.constEnd())
        return *it;
    static const QRegularExpression fKey(QStringLiteral("^F([1-9]|1[0-2])$"));
    const QRegularExpressionMatch m = fKey.match(name);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return static_cast<std::uint16_t>(n <= 10 ? 58 + n : 76 + n); // F1..F10 = 59..68, F11 = 87, F12 = 88
    }
    return std::nullopt;
}

std::optional<std::uint16_t> RemoteInput::modifierCodeFor(const QString &name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("ctrl") || lower == QLatin1String("control"))
        return 29; // left Ctrl
    if (lower == QLatin1String("alt"))
        return 56;
    if (lower == QLatin1String("shift"))
        return 42;
    if (lower == QLatin1String("super") || lower == QLatin1String("meta") || lower == QLatin1String("win"))
        return 125; // left Super
    return std::nullopt;
}

namespace {

// The key of a single character on a US keyboard (letters in either case).
std::optional<std::uint16_t> keyForCharacter(QChar c) {
    static const char *rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const std::uint16_t starts[] = {2, 16, 30, 43};
    const char ch = c.toLower().toLatin1();
    if (!ch)
        return std::nullopt;
    for (int r = 0; r < 4; ++r) {
        const char *at = std::strchr(rows[r], ch);
        if (at)
            return static_cast<std::uint16_t>(starts[r] + (at - rows[r]));
    }
    return std::nullopt;
}

input::KeyEvent keyDown(std::uint16_t code) { return {code, 0, 0}; }
input::KeyEvent keyUp(std::uint16_t code) { return {code, 0, input::kKeyUp}; }

} // namespace

std::vector<input::KeyEvent> RemoteInput::comboEvents(const QString &combo) {
    std::vector<input::KeyEvent> out;
    const QStringList parts = combo.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return out;
    std::vector<std::uint16_t> mods;
    std::optional<std::uint16_t> key;
    for (const QString &part : parts) {
        if (const auto mod = modifierCodeFor(part)) {
            mods.push_back(*mod);
            continue;
        }
        key = keyCodeFor(part);
        if (!key && part.size() == 1)
            key = keyForCharacter(part.at(0));
    }
    for (std::uint16_t m : mods)
        out.push_back(keyDown(m));
    if (key) {
        out.push_back(keyDown(*key));
        out.push_back(keyUp(*key));
    }
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        out.push_back(keyUp(*it));
    return out;
}

std::vector<input::KeyEvent> RemoteInput::textEvents(const QString &text) {
    std::vector<input::KeyEvent> out;
    const std::uint16_t enter = *keyCodeFor(QStringLiteral("Return"));
    const std::uint16_t tab = *keyCodeFor(QStringLiteral("Tab"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue;
        if (unit == u'\r' || unit == u'\n') {
            out.push_back(keyDown(enter));
            out.push_back(keyUp(enter));
        } else if (unit == u'\t') {
            out.push_back(keyDown(tab));
            out.push_back(keyUp(tab));
        } else {
            out.push_back({0, unit, input::kKeyUnicode});
            out.push_back({0, unit, input::kKeyUnicode | input::kKeyUp});
        }
    }
    return out;
}

void RemoteInput::inject(const std::vector<input::Record> &records) {
    if (records.empty())
        return;
    const std::vector<unsigned char> bytes = input::joinRecords(records);
    const auto count = static_cast<std::uint32_t>(records.size());
    if (m_testInjector) {
        m_testInjector->inject(bytes, count);
        return;
    }
    // XTest reaches every window of an X11 session; the helper, which injects through
    // uinput, serves sessions without an X server of their own.
    if (x11Injector().available()) {
        x11Injector().inject(bytes, count);
        return;
    }
    RemoteInputHelper::instance().send(bytes, count);
}

void RemoteInput::sendKeys(const std::vector<input::KeyEvent> &events) {
    for (std::size_t start = 0; start < events.size(); start += kKeyBatch) {
        std::vector<input::Record> batch;
        const std::size_t end = std::min(events.size(), start + kKeyBatch);
        batch.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            batch.push_back(input::keyRecord(events[i]));
        inject(batch);
    }
}

void RemoteInput::sendMouse(std::uint32_t flags, std::optional<std::pair<double, double>> at, std::int32_t data) {
    input::MouseEvent e;
    e.flags = flags;
    e.data = static_cast<std::uint32_t>(data);
    if (at) {
        const auto [ax, ay] = toAbsolute(at->first, at->second);
        e.dx = ax;
        e.dy = ay;
        e.flags |= input::kMousePositioned;
    }
    inject({input::mouseRecord(e)});
}

void RemoteInput::moveTo(double nx, double ny) { sendMouse(0, std::pair{nx, ny}); }

void RemoteInput::buttonDown(int button, double nx, double ny) {
    const std::uint32_t flag =
        button == 3 ? input::kMouseRightDown : (button == 2 ? input::kMouseMiddleDown : input::kMouseLeftDown);
    sendMouse(flag, std::pair{nx, ny});
}

void RemoteInput::buttonUp(int button, double nx, double ny) {
    const std::uint32_t flag =
        button == 3 ? input::kMouseRightUp : (button == 2 ? input::kMouseMiddleUp : input::kMouseLeftUp);
    sendMouse(flag, std::pair{nx, ny});
}

void RemoteInput::scroll(int steps, double nx, double ny) {
    sendMouse(input::kMouseWheel, std::pair{nx, ny}, steps * input::kWheelDelta);
}

void RemoteInput::wheel(int dx, int dy, double nx, double ny) {
    if (dx == 0 && dy == 0)
        return;
    const auto [ax, ay] = toAbsolute(nx, ny);
    std::vector<input::Record> records;
    const auto record = [&](std::uint32_t flag, int amount) {
        input::MouseEvent e{ax, ay, static_cast<std::uint32_t>(std::clamp(amount, -12000, 12000)),
                            flag | input::kMousePositioned};
        records.push_back(input::mouseRecord(e));
    };
    if (dy != 0)
        record(input::kMouseWheel, dy);
    if (dx != 0)
        record(input::kMouseHWheel, dx);
    inject(records);
}

void RemoteInput::typeText(const QString &text) { sendKeys(textEvents(text)); }

void RemoteInput::pressNamed(const QString &name) {
    if (const auto code = keyCodeFor(name))
        sendKeys({keyDown(*code), keyUp(*code)});
}

void RemoteInput::pressCombo(const QString &combo) { sendKeys(comboEvents(combo)); }

void RemoteInput::holdMods(const QStringList &names) {
    std::vector<input::KeyEvent> events;
    for (const QString &n : names) {
        if (const auto code = modifierCodeFor(n))
            events.push_back(keyDown(*code));
    }
    sendKeys(events);
}

void RemoteInput::releaseMods(const QStringList &names) {
    std::vector<input::KeyEvent> events;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (const auto code = modifierCodeFor(*it))
            events.push_back(keyUp(*code));
    }
    sendKeys(events);
}

void RemoteInput::releaseAll() {
    sendMouse(input::kMouseLeftUp, std::nullopt);
    sendMouse(input::kMouseMiddleUp, std::nullopt);
    sendMouse(input::kMouseRightUp, std::nullopt);
    // Ctrl, Alt, Shift, left and right Super.
    sendKeys({keyUp(29), keyUp(56), keyUp(42), keyUp(125), keyUp(126)});
}

std::optional<QString> RemoteInput::findBlocker() {
    if (m_blockerProbe)
        return m_blockerProbe();
    if (DesktopFocus::screenLocked())
        return remote::secureScreenBlocker();
    return std::nullopt;
}

std::optional<QString> RemoteInput::inputBlocker() {
    const qint64 now = Clock::instance().nowMs();
    if (m_blockerCheckedAt >= 0 && now - m_blockerCheckedAt < kBlockerCacheMs)
        return m_blocker;
    m_blockerCheckedAt = now;
    m_blocker = findBlocker();
    return m_blocker;
}

void RemoteInput::setInjectorForTests(InputInjector *injector) { m_testInjector = injector; }

void RemoteInput::setBlockerProbeForTests(std::function<std::optional<QString>()> probe) {
    m_blockerProbe = std::move(probe);
    m_blockerCheckedAt = -1;
    m_blocker.reset();
}

void RemoteFocus::setProbeForTests(std::function<std::optional<bool>()> probe) {
    focusProbeOverride() = std::move(probe);
}

QCoro::Task<std::optional<bool>> RemoteFocus::focusTakesText() {
    std::function<std::optional<bool>()> probe = focusProbeOverride();
    if (!probe) {
        probe = [] {
            if (const auto viaHelper = RemoteInputHelper::focusTakesTextViaHelper())
                return viaHelper;
            return DesktopFocus::focusTakesText();
        };
    }
    // The probe runs on a worker of its own; an answer later than the limit is dropped.
    Completer<std::optional<bool>> answer;
    auto outcome = std::make_shared<Completer<std::optional<bool>>>(answer);
    const Clock::TimerId limit = Clock::instance().schedule(kLimitMs, [outcome] { outcome->complete(std::nullopt); });
    spawn(probeInto(probe, outcome));
    const std::optional<bool> result = co_await answer;
    Clock::instance().cancel(limit);
    co_return result;
}

} // namespace qm

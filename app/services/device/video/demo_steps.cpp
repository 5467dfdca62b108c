#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/device/video/demo_session.h"

#include <QRandomGenerator>

#include <cmath>

namespace qm {

namespace {

qint64 stepRound(double v) { return static_cast<qint64>(std::llround(v)); }

QString quotedText(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

double realNumber(const QVariantMap &step, const QString &key, double fallback) {
    const QVariant value = step.value(key);
    if (isNull(value))
        return fallback;
    if (!isNumber(value))
        throw DemoError(key + QStringLiteral(" must be a number"));
    return value.toDouble();
}

} // namespace

QCoro::Task<QVariantMap> DemoSession::probe(QVariantMap request) {
    auto evaluating =
        send(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), DemoSteps::probeExpression(request)},
                                                  {QStringLiteral("returnByValue"), true}});
    const QVariantMap reply = co_await std::move(evaluating);
    const QVariant value = mapOf(reply.value(QStringLiteral("result"))).value(QStringLiteral("value"));
    co_return isMap(value) ? mapOf(value) : QVariantMap();
}

QCoro::Task<QVariantList> DemoSession::find(QVariantMap step, bool scrolling) {
    const QVariantMap request = DemoSteps::finderRequest(step, scrolling);
    if (!request.contains(QStringLiteral("selector")) &&
        request.value(QStringLiteral("text")).toString().trimmed().isEmpty())
        throw DemoError(QStringLiteral("give the step a \"target\" (visible text or label) or a \"selector\""));
    auto probing = probe(request);
    QVariantMap answer = co_await std::move(probing);
    for (int retry = 0; retry < 6 && answer.value(QStringLiteral("error")) == QStringLiteral("not found"); ++retry) {
        auto waiting = delay(250);
        co_await std::move(waiting);
        auto again = probe(request);
        answer = co_await std::move(again);
    }
    if (isNull(answer.value(QStringLiteral("error")))) {
        m_lastLabel = textForm(answer.value(QStringLiteral("label")));
        const QVariant moved = answer.value(QStringLiteral("moved"));
        if (moved.typeId() == QMetaType::Bool && moved.toBool()) {
            auto settling = delay(650);
            co_await std::move(settling);
            QVariantMap still = request;
            still.insert(QStringLiteral("scroll"), false);
            auto again = probe(still);
            answer = co_await std::move(again);
        }
        const QVariantList box = DemoSteps::box(answer.value(QStringLiteral("box")));
        co_return box;
    }
    QString message = QStringLiteral("target ") + DemoSteps::requestText(request) + QStringLiteral(": ") +
                      textForm(answer.value(QStringLiteral("error")));
    QStringList labels;
    for (const QVariant &entry : listOf(answer.value(QStringLiteral("visible"))))
        labels << quotedText(textForm(mapOf(entry).value(QStringLiteral("label"))));
    if (!labels.isEmpty())
        message += QStringLiteral(" — visible now: ") + labels.join(QStringLiteral(", "));
    throw DemoError(message);
}

QCoro::Task<QVariantList> DemoSession::waitFor(QVariantMap step, qint64 timeoutMs, qint64 asGiven) {
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.elapsedMs() + timeoutMs;
    QString last;
    while (clock.elapsedMs() < deadline) {
        try {
            auto finding = find(step, false);
            const QVariantList box = co_await std::move(finding);
            co_return box;
        } catch (const DemoError &error) {
            last = error.message();
        }
        auto waiting = delay(400);
        co_await std::move(waiting);
    }
    throw DemoError(QStringLiteral("waited ") + QString::number(asGiven) + QStringLiteral("ms: ") + last);
}

QCoro::Task<void> DemoSession::moveTo(qint64 ms, double x, double y) {
    const int n = std::max<int>(1, static_cast<int>(std::llround(std::clamp<qint64>(ms, 0, 3000) / 16.0)));
    const double startX = m_cursorX;
    const double startY = m_cursorY;
    for (int k = 1; k <= n; ++k) {
        const double e = k == n ? 1.0 : DemoSteps::ease(static_cast<double>(k) / n);
        m_cursorX = startX + (x - startX) * e;
        m_cursorY = startY + (y - startY) * e;
        auto moving =
            send(QStringLiteral("Input.dispatchMouseEvent"), {{QStringLiteral("type"), QStringLiteral("mouseMoved")},
                                                              {QStringLiteral("x"), m_cursorX},
                                                              {QStringLiteral("y"), m_cursorY},
                                                              {QStringLiteral("button"), QStringLiteral("none")}});
        co_await std::move(moving);
        auto waiting = delay(16);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> DemoSession::click(double x, double y) {
    QVariantMap params{{QStringLiteral("type"), QStringLiteral("mousePressed")},
                       {QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("button"), QStringLiteral("left")},
                       {QStringLiteral("clickCount"), 1}};
    auto pressing = send(QStringLiteral("Input.dispatchMouseEvent"), params);
    co_await std::move(pressing);
    auto holding = delay(70);
    co_await std::move(holding);
    params.insert(QStringLiteral("type"), QStringLiteral("mouseReleased"));
    auto releasing = send(QStringLiteral("Input.dispatchMouseEvent"), params);
    co_await std::move(releasing);
}

QCoro::Task<void> DemoSession::type(QString text, qint64 baseDelay, qint64 asGiven) {
    QRandomGenerator rhythm(static_cast<quint32>(text.size()));
    const qint64 spread = std::max<qint64>(asGiven / 2, 1);
    for (const char32_t point : text.toUcs4()) {
        auto inserting =
            send(QStringLiteral("Input.insertText"), {{QStringLiteral("text"), QString::fromUcs4(&point, 1)}});
        co_await std::move(inserting);
        auto waiting = delay(baseDelay + static_cast<qint64>(rhythm.bounded(static_cast<quint32>(spread))));
        co_await std::move(waiting);
    }
}

QCoro::Task<void> DemoSession::press(QString name) {
    const std::optional<DemoSteps::Key> key = DemoSteps::key(name);
    if (!key)
        throw DemoError(DemoSteps::unsupportedKeyText(name));
    QVariantMap down{{QStringLiteral("type"), QStringLiteral("keyDown")},
                     {QStringLiteral("key"), key->key},
                     {QStringLiteral("code"), key->code},
                     {QStringLiteral("windowsVirtualKeyCode"), key->windowsCode}};
    if (!key->text.isEmpty())
        down.insert(QStringLiteral("text"), key->text);
    auto pressing = send(QStringLiteral("Input.dispatchKeyEvent"), down);
    co_await std::move(pressing);
    const QVariantMap up{{QStringLiteral("type"), QStringLiteral("keyUp")},
                         {QStringLiteral("key"), key->key},
                         {QStringLiteral("code"), key->code},
                         {QStringLiteral("windowsVirtualKeyCode"), key->windowsCode}};
    auto releasing = send(QStringLiteral("Input.dispatchKeyEvent"), up);
    co_await std::move(releasing);
}

QCoro::Task<void> DemoSession::selectAll() {
    QVariantMap params{{QStringLiteral("type"), QStringLiteral("keyDown")},
                       {QStringLiteral("key"), QStringLiteral("a")},
                       {QStringLiteral("code"), QStringLiteral("KeyA")},
                       {QStringLiteral("windowsVirtualKeyCode"), 65},
                       {QStringLiteral("modifiers"), 2}};
    auto down = send(QStringLiteral("Input.dispatchKeyEvent"), params);
    co_await std::move(down);
    params.insert(QStringLiteral("type"), QStringLiteral("keyUp"));
    auto up = send(QStringLiteral("Input.dispatchKeyEvent"), params);
    co_await std::move(up);
}

QCoro::Task<void> DemoSession::scroll(qint64 ms, double dy) {
    const int n = std::max<int>(1, static_cast<int>(std::llround(std::clamp<qint64>(ms, 0, 5000) / 16.0)));
    double before = 0;
    for (int k = 1; k <= n; ++k) {
        const double sofar = k == n ? dy : DemoSteps::ease(static_cast<double>(k) / n) * dy;
        auto wheeling =
            send(QStringLiteral("Input.dispatchMouseEvent"), {{QStringLiteral("type"), QStringLiteral("mouseWheel")},
                                                              {QStringLiteral("x"), m_cursorX},
                                                              {QStringLiteral("y"), m_cursorY},
                                                              {QStringLiteral("deltaX"), 0},
                                                              {QStringLiteral("deltaY"), sofar - before}});
        co_await std::move(wheeling);
        before = sofar;
        auto waiting = delay(16);
        co_await std::move(waiting);
    }
}

QCoro::Task<QVariantMap> DemoSession::runStep(int index, QVariantMap step) {
    const QString action = textForm(step.value(QStringLiteral("action")));
    QVariantMap record{
        {QStringLiteral("i"), index}, {QStringLiteral("action"), action}, {QStringLiteral("t0"), rel(now())}};
    if (step.contains(QStringLiteral("caption")))
        record.insert(QStringLiteral("caption"), textForm(step.value(QStringLiteral("caption"))));
    if (step.contains(QStringLiteral("zoom")))
        record.insert(QStringLiteral("zoom"), step.value(QStringLiteral("zoom")));
    const QVariant optional = step.value(QStringLiteral("optional"));
    if (optional.typeId() == QMetaType::Bool && optional.toBool())
        record.insert(QStringLiteral("optional"), true);
    QString detail = textForm(step.value(QStringLiteral("caption")));
    if (detail.isEmpty())
        detail = textForm(step.value(QStringLiteral("text")));
    progress(QStringLiteral("Step ") + QString::number(index + 1) + QStringLiteral(": ") + action, detail);
    try {
        if (action == QLatin1String("wait")) {
            auto waiting = delay(DemoSteps::millis(step, QStringLiteral("ms"), 1000, 0, 30000));
            co_await std::move(waiting);
        } else if (action == QLatin1String("navigate")) {
            const std::optional<QUrl> address =
                AppDemoRecorder::instance().allowedUrl(textForm(step.value(QStringLiteral("url"))));
            if (!address)
                throw DemoError(QStringLiteral("navigate only goes to Quillmere URLs"));
            const qint64 settle = DemoSteps::millis(step, QStringLiteral("settleMs"), 1500, 0, 20000);
            auto navigating = navigate(address->toString());
            co_await std::move(navigating);
            auto settling = delay(settle);
            co_await std::move(settling);
        } else if (action == QLatin1String("waitFor")) {
            const qint64 asGiven = DemoSteps::millis(step, QStringLiteral("timeoutMs"), 20000, LLONG_MIN, LLONG_MAX);
            // A request that is wrong in itself fails the step now, not after the whole wait.
            DemoSteps::finderRequest(step, false);
            auto waiting = waitFor(step, std::clamp<qint64>(asGiven, 500, 120000), asGiven);
            const QVariantList box = co_await std::move(waiting);
            record.insert(QStringLiteral("box"), box);
        } else if (action == QLatin1String("hover") || action == QLatin1String("click") ||
                   action == QLatin1String("type")) {
            const qint64 moveMs = DemoSteps::millis(step, QStringLiteral("moveMs"), 650, 0, 3000);
            const qint64 charGiven = DemoSteps::millis(step, QStringLiteral("charMs"), 45, LLONG_MIN, LLONG_MAX);
            auto finding = find(step, true);
            const QVariantList box = co_await std::move(finding);
            if (action != QLatin1String("hover") && DemoSteps::refused(m_lastLabel))
                throw DemoError(QStringLiteral("refused to press ") + quotedText(m_lastLabel) +
                                QStringLiteral(" — a demo never publishes, deletes or pays in the real account"));
            record.insert(QStringLiteral("box"), box);
            const double x = box.at(0).toDouble() + box.at(2).toDouble() / 2;
            const double y = box.at(1).toDouble() + box.at(3).toDouble() / 2;
            record.insert(QStringLiteral("from"), QVariantList{stepRound(m_cursorX), stepRound(m_cursorY)});
            record.insert(QStringLiteral("tMove"), rel(now()));
            auto moving = moveTo(moveMs, x, y);
            co_await std::move(moving);
            record.insert(QStringLiteral("x"), stepRound(x));
            record.insert(QStringLiteral("y"), stepRound(y));
            record.insert(QStringLiteral("t"), rel(now()));
            if (action != QLatin1String("hover")) {
                auto clicking = click(x, y);
                co_await std::move(clicking);
            }
            if (action == QLatin1String("type")) {
                const QVariant clear = step.value(QStringLiteral("clear"));
                if (!(clear.typeId() == QMetaType::Bool && !clear.toBool())) {
                    auto selecting = selectAll();
                    co_await std::move(selecting);
                    auto erasing = press(QStringLiteral("Backspace"));
                    co_await std::move(erasing);
                }
                auto typing = type(textForm(step.value(QStringLiteral("text"))), std::clamp<qint64>(charGiven, 0, 400),
                                   charGiven);
                co_await std::move(typing);
                const QVariant submit = step.value(QStringLiteral("submit"));
                if (submit.typeId() == QMetaType::Bool && submit.toBool()) {
                    auto entering = press(QStringLiteral("Enter"));
                    co_await std::move(entering);
                }
            }
        } else if (action == QLatin1String("press")) {
            record.insert(QStringLiteral("t"), rel(now()));
            const QVariant keyValue = step.value(QStringLiteral("key"));
            QString keyName = textForm(keyValue);
            if (isNull(keyValue))
                keyName = QStringLiteral("Enter");
            auto pressing = press(keyName);
            co_await std::move(pressing);
        } else if (action == QLatin1String("scroll")) {
            record.insert(QStringLiteral("t"), rel(now()));
            const qint64 ms = DemoSteps::millis(step, QStringLiteral("ms"), 700, 0, 5000);
            auto scrolling = scroll(ms, realNumber(step, QStringLiteral("dy"), 600));
            co_await std::move(scrolling);
        } else {
            throw DemoError(QStringLiteral("unknown action ") + quotedText(action));
        }
    } catch (const std::exception &error) {
        record.insert(QStringLiteral("error"), QString::fromUtf8(error.what()));
    }
    record.insert(QStringLiteral("t1"), rel(now()));
    co_return record;
}

} // namespace qm

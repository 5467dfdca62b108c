#include "services/device/video/demo_session.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/device/video/live_child.h"
#include "services/device/video/video_texts.h"
#include "services/local/media/media_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <cmath>

namespace qm {

namespace {

constexpr qint64 kCommandTimeoutMs = 30'000;

const char *kProbe = R"JS((function (spec) {
  const norm = (s) => String(s || '').replace(/\s+/g, ' ').trim().toLowerCase();
  const docs = [];
  const walk = (doc, ox, oy) => {
    docs.push({ doc, ox, oy });
    for (const f of doc.querySelectorAll('iframe,frame')) {
      let d = null;
      try { d = f.contentDocument; } catch (e) { d = null; }
      if (!d) continue;
      const r = f.getBoundingClientRect();
      const cs = f.ownerDocument.defaultView.getComputedStyle(f);
      walk(d, ox + r.left + (parseFloat(cs.borderLeftWidth) || 0), oy + r.top + (parseFloat(cs.borderTopWidth) || 0));
    }
  };
  walk(document, 0, 0);
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) return false;
    const cs = el.ownerDocument.defaultView.getComputedStyle(el);
    return cs.visibility !== 'hidden' && cs.display !== 'none' && parseFloat(cs.opacity) > 0.05;
  };
  const INTERACTIVE = 'button,a,[role=button],[role=tab],[role=menuitem],[role=option],[role=link],' +
    '[role=checkbox],[role=switch],input,textarea,select,summary,[contenteditable=true],label';
  const label = (el) => {
    for (const a of ['aria-label', 'placeholder', 'title', 'alt', 'data-testid']) {
      const v = norm(el.getAttribute(a));
      if (v) return v;
    }
    const t = el.innerText;
    return norm((t && t.trim() ? t : el.textContent || '').slice(0, 240));
  };
  const kind = (el) => {
    const tag = el.tagName.toLowerCase();
    if (tag === 'input' || tag === 'textarea' || el.isContentEditable) return 'field';
    return tag === 'a' ? 'link' : 'button';
  };
  const visible = [];
  const listed = new Set();
  outer: for (const d of docs) {
    for (const el of d.doc.querySelectorAll(INTERACTIVE)) {
      if (visible.length >= 60) break outer;
      if (!shown(el)) continue;
      const l = label(el).slice(0, 60);
      if (!l || listed.has(l)) continue;
      listed.add(l);
      visible.push({ label: l, kind: kind(el), y: Math.round(el.getBoundingClientRect().top + d.oy) });
    }
  }
  if (spec.list) return { visible, title: document.title, url: location.href };
  const target = norm(spec.text);
  const found = [];
  for (const d of docs) {
    let els;
    if (spec.selector) {
      try { els = d.doc.querySelectorAll(spec.selector); } catch (e) { return { error: 'bad selector' }; }
    } else {
      els = d.doc.querySelectorAll(INTERACTIVE + ',[aria-label],[title],[placeholder],h1,h2,h3,h4,p,span,div,li,img');
    }
    for (const el of els) {
      if (!shown(el)) continue;
      let score = 0;
      if (!spec.selector) {
        const l = label(el);
        if (!l) continue;
        if (l === target) score = 3;
        else if (!spec.exact && l.startsWith(target)) score = 2;
        else if (!spec.exact && target.length > 2 && l.includes(target)) score = 1;
        else continue;
        if (el.matches(INTERACTIVE)) score += 2;
      }
      const r = el.getBoundingClientRect();
      found.push({ el, d, score, area: r.width * r.height, order: found.length });
    }
  }
  if (!found.length) return { error: 'not found', visible: visible.slice(0, 30) };
  const best = Math.max(...found.map((c) => c.score));
  const top = found.filter((c) => c.score === best).sort((a, b) => a.area - b.area || a.order - b.order);
  const n = Math.max(0, Math.min(top.length - 1, Math.trunc(Number(spec.nth) || 0)));
  const hit = top[n];
  if (spec.scroll) {
    const r = hit.el.getBoundingClientRect();
    const vh = hit.el.ownerDocument.defaultView.innerHeight;
    if (r.top < 0 || r.bottom > vh) hit.el.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }
  const r = hit.el.getBoundingClientRect();
  return { box: [r.left + hit.d.ox, r.top + hit.d.oy, r.width, r.height], moved: !!spec.scroll,
           label: label(hit.el).slice(0, 120) };
}))JS";

int g_outsideWaits = 0;

// Counts one wait on the browser or the encoder while it lasts.
struct OutsideWait {
    OutsideWait() { ++g_outsideWaits; }
    ~OutsideWait() { --g_outsideWaits; }
    OutsideWait(const OutsideWait &) = delete;
    OutsideWait &operator=(const OutsideWait &) = delete;
};

qint64 roundHalfAway(double v) { return static_cast<qint64>(std::llround(v)); }

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QVariantMap progressMap(const QString &summary, const QString &detail) {
    return {{QStringLiteral("summary"), summary},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("status"), QStringLiteral("completed")}};
}

} // namespace

QVariantList DemoSteps::box(const QVariant &value) {
    const QVariantList list = listOf(value);
    if (list.size() != 4)
        throw DemoError(QStringLiteral("the page gave no box for the element"));
    for (const QVariant &n : list) {
        if (!isNumber(n))
            throw DemoError(QStringLiteral("the page gave no box for the element"));
    }
    return list;
}

// ---- the language's fixed parts --------------------------------------------------------------

bool DemoSteps::refused(const QString &label) {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(publish|post now|share publicly|delete|remove|erase|pay|purchase|buy|checkout|subscribe|"
                       "upgrade|unsubscribe|cancel subscription|sign out|log ?out|transfer|withdraw|send money)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(label).hasMatch();
}

namespace {
const QList<QPair<QString, DemoSteps::Key>> &keyTable() {
    static const QList<QPair<QString, DemoSteps::Key>> table = {
        {QStringLiteral("Enter"), {QStringLiteral("Enter"), QStringLiteral("Enter"), 13, QStringLiteral("\r")}},
        {QStringLiteral("Escape"), {QStringLiteral("Escape"), QStringLiteral("Escape"), 27, {}}},
        {QStringLiteral("Tab"), {QStringLiteral("Tab"), QStringLiteral("Tab"), 9, {}}},
        {QStringLiteral("Backspace"), {QStringLiteral("Backspace"), QStringLiteral("Backspace"), 8, {}}},
        {QStringLiteral("Delete"), {QStringLiteral("Delete"), QStringLiteral("Delete"), 46, {}}},
        {QStringLiteral("Space"), {QStringLiteral(" "), QStringLiteral("Space"), 32, QStringLiteral(" ")}},
        {QStringLiteral("ArrowUp"), {QStringLiteral("ArrowUp"), QStringLiteral("ArrowUp"), 38, {}}},
        {QStringLiteral("ArrowDown"), {QStringLiteral("ArrowDown"), QStringLiteral("ArrowDown"), 40, {}}},
        {QStringLiteral("ArrowLeft"), {QStringLiteral("ArrowLeft"), QStringLiteral("ArrowLeft"), 37, {}}},
        {QStringLiteral("ArrowRight"), {QStringLiteral("ArrowRight"), QStringLiteral("ArrowRight"), 39, {}}},
    };
    return table;
}
} // namespace

std::optional<DemoSteps::Key> DemoSteps::key(const QString &name) {
    for (const auto &entry : keyTable()) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

QString DemoSteps::unsupportedKeyText(const QString &name) {
    QStringList names;
    for (const auto &entry : keyTable())
        names << entry.first;
    return QStringLiteral("unsupported key ") + quoted(name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

double DemoSteps::ease(double t) {
    if (t < 0.5)
        return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

QVariantMap DemoSteps::finderRequest(const QVariantMap &step, bool scroll) {
    QVariantMap request;
    if (step.contains(QStringLiteral("selector")) && !isNull(step.value(QStringLiteral("selector"))))
        request.insert(QStringLiteral("selector"), textForm(step.value(QStringLiteral("selector"))));
    if (step.contains(QStringLiteral("target")) && !isNull(step.value(QStringLiteral("target"))))
        request.insert(QStringLiteral("text"), textForm(step.value(QStringLiteral("target"))));
    // The page picks the entry by the number as given; text or any other kind fails the step.
    const QVariant nth = step.value(QStringLiteral("nth"));
    if (!isNull(nth)) {
        if (!isNumber(nth))
            throw DemoError(QStringLiteral("nth must be a number"));
        request.insert(QStringLiteral("nth"), nth);
    }
    const QVariant exact = step.value(QStringLiteral("exact"));
    if (exact.typeId() == QMetaType::Bool && exact.toBool())
        request.insert(QStringLiteral("exact"), true);
    request.insert(QStringLiteral("scroll"), scroll);
    return request;
}

QString DemoSteps::requestText(const QVariantMap &request) {
    QStringList parts;
    for (const char *key : {"selector", "text", "nth", "exact"}) {
        const QString name = QString::fromLatin1(key);
        if (request.contains(name))
            parts << QString::fromUtf8(json::encode(name)) + QLatin1Char(':') +
                         QString::fromUtf8(json::encode(request.value(name)));
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString DemoSteps::probeExpression(const QVariantMap &request) {
    return QString::fromUtf8(kProbe) + QLatin1Char('(') + QString::fromUtf8(json::encode(request)) + QLatin1Char(')');
}

qint64 DemoSteps::millis(const QVariantMap &map, const QString &key, qint64 fallback, qint64 low, qint64 high) {
    const QVariant value = map.value(key);
    if (isNull(value))
        return std::clamp(fallback, low, high);
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number)
        throw DemoError(key + QStringLiteral(" must be a number of milliseconds"));
    return std::clamp(*number, low, high);
}

// ---- the DevTools channel -----------------------------------------------------------------------

int DemoSession::outsideWaits() { return g_outsideWaits; }

void DemoSession::LaterDeleter::operator()(QWebSocket *socket) const {
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->deleteLater();
}

DemoSession::DemoSession(QString browserUrl, DeviceToolProgress onProgress)
    : m_browserUrl(std::move(browserUrl)), m_onProgress(std::move(onProgress)) {}

DemoSession::~DemoSession() { *m_alive = false; }

double DemoSession::now() const { return static_cast<double>(Clock::instance().nowUs()) / 1e6; }

qint64 DemoSession::rel(double t) const {
    const double t0 = m_frames.isEmpty() ? now() : m_frames.first().ts;
    return roundHalfAway((t - t0) * 1000.0);
}

void DemoSession::progress(const QString &summary, const QString &detail) {
    if (m_onProgress)
        m_onProgress(progressMap(summary, detail));
}

QCoro::Task<QVariantMap> DemoSession::send(QString method, QVariantMap params, bool toPage) {
    const qint64 id = ++m_lastId;
    Completer<QVariantMap> reply;
    m_pending.insert(id, reply);
    QVariantMap message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (toPage && m_sessionId)
        message.insert(QStringLiteral("sessionId"), *m_sessionId);
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(json::encode(message)));
    std::weak_ptr<bool> alive = m_alive;
    const Clock::TimerId timer = Clock::instance().schedule(kCommandTimeoutMs, [this, alive, id, method] {
        if (alive.expired())
            return;
        if (auto waiting = m_pending.take(id); !waiting.isCompleted())
            waiting.completeError(DemoError(method + QStringLiteral(" timed out")));
    });
    std::exception_ptr failure;
    QVariantMap result;
    try {
        const OutsideWait outside;
        const Completer<QVariantMap> waiting = reply;
        result = co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timer);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

void DemoSession::onMessage(const QString &text) {
    const std::optional<QVariantMap> message = json::decodeMap(text.toUtf8());
    if (!message)
        return;
    const QVariant idValue = message->value(QStringLiteral("id"));
    if (isWholeNumber(idValue)) {
        if (!m_pending.contains(idValue.toLongLong()))
            return;
        Completer<QVariantMap> waiting = m_pending.take(idValue.toLongLong());
        const QVariant error = message->value(QStringLiteral("error"));
        if (isNull(error)) {
            waiting.complete(mapOf(message->value(QStringLiteral("result"))));
        } else {
            const QVariant text = mapOf(error).value(QStringLiteral("message"));
            waiting.completeError(DemoError(isNull(text) ? textForm(error) : textForm(text)));
        }
        return;
    }
    const QString name = textForm(message->value(QStringLiteral("method")));
    const QVariant session = message->value(QStringLiteral("sessionId"));
    if (!isNull(session) && (!m_sessionId || textForm(session) != *m_sessionId))
        return;
    const QVariantMap params = mapOf(message->value(QStringLiteral("params")));
    if (name == QLatin1String("Page.screencastFrame")) {
        onFrame(params);
        return;
    }
    const QList<Completer<QVariantMap>> waiters = m_waiters.take(name);
    for (Completer<QVariantMap> waiter : waiters)
        waiter.complete(params);
}

void DemoSession::onFrame(const QVariantMap &params) {
    const QVariant ack = params.value(QStringLiteral("sessionId"));
    if (!isNull(ack))
        spawn([](DemoSession *self, QVariant number, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
            try {
                if (alive.expired())
                    co_return;
                auto acking =
                    self->send(QStringLiteral("Page.screencastFrameAck"), {{QStringLiteral("sessionId"), number}});
                co_await std::move(acking);
            } catch (...) {
            }
        }(this, ack, m_alive));
    if (!m_recording || !m_workDir)
        return;
    const QByteArray data = QByteArray::fromBase64(stringText(params.value(QStringLiteral("data"))).toLatin1());
    if (data.isEmpty())
        return;
    // The browser's own time when it agrees with the process clock, else the process clock.
    double ts = now();
    const QVariant stamp = mapOf(params.value(QStringLiteral("metadata"))).value(QStringLiteral("timestamp"));
    if (isNumber(stamp) && std::abs(stamp.toDouble() - ts) < 60.0)
        ts = stamp.toDouble();
    const QString name = QStringLiteral("f%1.jpg").arg(m_frames.size() + 1, 6, 10, QLatin1Char('0'));
    const QString path = m_workDir->filePath(name);
    m_frames.append({path, ts});
    // Written as it arrives, so the files follow the order of arrival. A frame the disk
    // refused (full, or a size limit) would leave a cut or empty picture in the film: the
    // first such failure is kept, and the recording then files nothing.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
        if (!m_writeError)
            m_writeError = file.errorString();
    }
    m_firstFrame.fire();
}

QCoro::Task<QVariantMap> DemoSession::nextEvent(QString name, qint64 timeoutMs) {
    Completer<QVariantMap> waiter;
    m_waiters[name].append(waiter);
    std::weak_ptr<bool> alive = m_alive;
    const Clock::TimerId timer = Clock::instance().schedule(timeoutMs, [waiter]() mutable { waiter.complete({}); });
    const Completer<QVariantMap> waiting = waiter;
    QVariantMap params;
    {
        const OutsideWait outside;
        params = co_await waiting;
    }
    Clock::instance().cancel(timer);
    co_return params;
}

QCoro::Task<void> DemoSession::navigate(QString address) {
    auto loading = nextEvent(QStringLiteral("Page.loadEventFired"), kCommandTimeoutMs);
    auto sending = send(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), address}});
    co_await std::move(sending);
    co_await std::move(loading);
}

// ---- one recording ------------------------------------------------------------------------------

QCoro::Task<QVariantMap> DemoSession::run(QString uid, QUrl address, QVariantList steps, QVariantMap args) {
    const QString aspect = isNull(args.value(QStringLiteral("aspect")))
                               ? QStringLiteral("16:9")
                               : textForm(args.value(QStringLiteral("aspect")));
    const DemoFrame frame = AppDemoRecorder::frameFor(aspect, args.value(QStringLiteral("uiScale")));
    QString title = textForm(args.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = textForm(args.value(QStringLiteral("name")));
    if (title.isEmpty())
        title = QStringLiteral("app demo");
    const qint64 settleMs = DemoSteps::millis(args, QStringLiteral("settleMs"), 2500, 0, 20000);
    const qint64 leadInMs = DemoSteps::millis(args, QStringLiteral("leadInMs"), 900, LLONG_MIN, LLONG_MAX);
    const qint64 tailMs = DemoSteps::millis(args, QStringLiteral("tailMs"), 1200, LLONG_MIN, LLONG_MAX);

    m_socket.reset(new QWebSocket());
    Completer<bool> opened;
    QObject::connect(m_socket.get(), &QWebSocket::connected, m_socket.get(),
                     [opened]() mutable { opened.complete(true); });
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [this](const QString &text) { onMessage(text); });
    auto socketError = std::make_shared<QString>();
    QObject::connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_socket.get(),
                     [this, opened, socketError](QAbstractSocket::SocketError) mutable {
                         if (socketError->isEmpty())
                             *socketError = m_socket->errorString();
                         opened.complete(false);
                     });
    m_socket->open(QUrl(m_browserUrl));
    const Clock::TimerId openTimer = Clock::instance().schedule(5000, [opened]() mutable { opened.complete(false); });
    const Completer<bool> opening = opened;
    bool isOpen = false;
    {
        const OutsideWait outside;
        isOpen = co_await opening;
    }
    Clock::instance().cancel(openTimer);
    if (!isOpen)
        throw DemoError(socketError->isEmpty()
                            ? QStringLiteral("the browser's DevTools connection did not open within 5 s")
                            : QStringLiteral("the browser's DevTools connection failed: ") + *socketError);

    auto creating = send(QStringLiteral("Target.createTarget"),
                         {{QStringLiteral("url"), QStringLiteral("about:blank")},
                          {QStringLiteral("newWindow"), true},
                          {QStringLiteral("background"), false},
                          {QStringLiteral("width"), std::min(frame.viewportWidth + 40, 1700)},
                          {QStringLiteral("height"), std::min(frame.viewportHeight + 140, 1100)}},
                         false);
    const QVariantMap created = co_await std::move(creating);
    m_targetId = textForm(created.value(QStringLiteral("targetId")));
    auto attaching = send(QStringLiteral("Target.attachToTarget"),
                          {{QStringLiteral("targetId"), *m_targetId}, {QStringLiteral("flatten"), true}}, false);
    const QVariantMap attached = co_await std::move(attaching);
    m_sessionId = textForm(attached.value(QStringLiteral("sessionId")));
    auto enabling = send(QStringLiteral("Page.enable"));
    co_await std::move(enabling);
    auto runtime = send(QStringLiteral("Runtime.enable"));
    co_await std::move(runtime);
    auto metrics = send(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                        {{QStringLiteral("width"), frame.viewportWidth},
                         {QStringLiteral("height"), frame.viewportHeight},
                         {QStringLiteral("deviceScaleFactor"), frame.scale},
                         {QStringLiteral("mobile"), false},
                         {QStringLiteral("screenWidth"), frame.viewportWidth},
                         {QStringLiteral("screenHeight"), frame.viewportHeight}});
    co_await std::move(metrics);
    spawn([](QCoro::Task<QVariantMap> focusing) -> QCoro::Task<void> {
        try {
            co_await std::move(focusing);
        } catch (...) {
        }
    }(send(QStringLiteral("Emulation.setFocusEmulationEnabled"), {{QStringLiteral("enabled"), true}})));
    const QString start = address.toString();
    progress(QStringLiteral("Opening the app"), start);
    auto navigating = navigate(start);
    co_await std::move(navigating);
    auto settling = delay(settleMs);
    co_await std::move(settling);

    const QVariantList prep = listOf(args.value(QStringLiteral("prep")));
    int prepIndex = 0;
    for (const QVariant &entry : prep) {
        if (!isMap(entry))
            continue;
        if (prepIndex >= AppDemoRecorder::kMaxPrep)
            break;
        const QVariantMap step = mapOf(entry);
        auto stepping = runStep(prepIndex, step);
        const QVariantMap record = co_await std::move(stepping);
        if (record.contains(QStringLiteral("error")) && !record.value(QStringLiteral("optional")).toBool())
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("error"), QStringLiteral("prep step ") +
                                                                QString::number(prepIndex + 1) + QStringLiteral(": ") +
                                                                textForm(record.value(QStringLiteral("error")))}};
        auto pausing = delay(DemoSteps::millis(step, QStringLiteral("pauseAfterMs"), 500, 0, 10000));
        co_await std::move(pausing);
        ++prepIndex;
    }

    const QVariant scout = args.value(QStringLiteral("scout"));
    if (scout.typeId() == QMetaType::Bool && scout.toBool()) {
        auto probing = probe({{QStringLiteral("list"), true}});
        const QVariantMap report = co_await std::move(probing);
        co_return QVariantMap{{QStringLiteral("ok"), true},
                              {QStringLiteral("scout"), true},
                              {QStringLiteral("url"), report.value(QStringLiteral("url"))},
                              {QStringLiteral("title"), report.value(QStringLiteral("title"))},
                              {QStringLiteral("viewport"), QVariantMap{{QStringLiteral("w"), frame.viewportWidth},
                                                                       {QStringLiteral("h"), frame.viewportHeight}}},
                              {QStringLiteral("visible"), listOf(report.value(QStringLiteral("visible")))}};
    }

    m_workDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qm-demo-XXXXXX"));
    if (!m_workDir->isValid())
        throw DemoError(QStringLiteral("the work folder could not be made"));
    m_cursorX = 0.62 * frame.viewportWidth;
    m_cursorY = 0.72 * frame.viewportHeight;
    m_firstFrame = Latch();
    m_recording = true;
    auto casting = send(QStringLiteral("Page.startScreencast"), {{QStringLiteral("format"), QStringLiteral("jpeg")},
                                                                 {QStringLiteral("quality"), 92},
                                                                 {QStringLiteral("maxWidth"), frame.width},
                                                                 {QStringLiteral("maxHeight"), frame.height},
                                                                 {QStringLiteral("everyNthFrame"), 1}});
    co_await std::move(casting);
    spawn([](QCoro::Task<QVariantMap> outlining)
              -> QCoro::Task<void> {
        try {
            co_await std::move(outlining);
        } catch (...) {
        }
    }(send(QStringLiteral("Runtime.evaluate"),
              {{QStringLiteral("expression"),
                QStringLiteral("document.documentElement.style.outline='0px solid transparent';1")}})));
    bool painted = false;
    {
        const OutsideWait outside;
        auto painting = waitOrLatch(8000, m_firstFrame);
        painted = co_await std::move(painting);
    }
    if (!painted)
        throw DemoError(QStringLiteral("the window painted nothing — is it minimised or off-screen?"));

    progress(QStringLiteral("Recording"), QString::number(steps.size()) + QStringLiteral(" steps"));
    QVariantList events;
    qint64 pending = std::max<qint64>(0, leadInMs);
    for (int i = 0;; ++i) {
        auto waiting = delay(pending);
        co_await std::move(waiting);
        if (i >= steps.size())
            break;
        if (now() > m_frames.first().ts + AppDemoRecorder::kTimeLimitMs / 1000.0) {
            events.append(QVariantMap{{QStringLiteral("i"), i},
                                      {QStringLiteral("action"), QStringLiteral("stopped")},
                                      {QStringLiteral("t"), rel(now())},
                                      {QStringLiteral("error"), QStringLiteral("time limit")}});
            break;
        }
        const QVariantMap step = mapOf(steps.at(i));
        auto stepping = runStep(i, step);
        const QVariantMap record = co_await std::move(stepping);
        events.append(record);
        if (record.contains(QStringLiteral("error")) && !record.value(QStringLiteral("optional")).toBool()) {
            progress(QStringLiteral("Step ") + QString::number(i + 1) + QStringLiteral(" failed"),
                     textForm(record.value(QStringLiteral("error"))));
            pending = 0;
            break;
        }
        pending = DemoSteps::millis(step, QStringLiteral("pauseAfterMs"), 700, 0, 15000);
    }
    auto tailing = delay(std::max<qint64>(0, tailMs));
    co_await std::move(tailing);
    const double endTime = now();
    m_recording = false;
    spawn([](QCoro::Task<QVariantMap> stopping) -> QCoro::Task<void> {
        try {
            co_await std::move(stopping);
        } catch (...) {
        }
    }(send(QStringLiteral("Page.stopScreencast"))));

    if (m_writeError)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("a frame of the recording could not be written to this computer's "
                                                     "temporary folder (") +
                                          *m_writeError +
                                          QStringLiteral("), so nothing was filed; free some space and "
                                                         "record again")},
            {QStringLiteral("steps"), events}};
    progress(QStringLiteral("Encoding the recording"), QString::number(m_frames.size()) + QStringLiteral(" frames"));
    const QString output = m_workDir->filePath(QStringLiteral("demo.mp4"));
    auto encoding = encode(output, frame.width, frame.height, endTime);
    const std::optional<QString> encodeError = co_await std::move(encoding);
    if (encodeError)
        co_return QVariantMap{
            {QStringLiteral("ok"), false}, {QStringLiteral("error"), *encodeError}, {QStringLiteral("steps"), events}};

    const qint64 durationMs = roundHalfAway((endTime - m_frames.first().ts) * 1000.0);
    const QVariantMap manifest{
        {QStringLiteral("version"), 1},
        {QStringLiteral("url"), start},
        {QStringLiteral("viewport"), QVariantMap{{QStringLiteral("w"), frame.viewportWidth},
                                                 {QStringLiteral("h"), frame.viewportHeight},
                                                 {QStringLiteral("scale"), frame.scale}}},
        {QStringLiteral("frame"), QVariantMap{{QStringLiteral("w"), frame.width}, {QStringLiteral("h"), frame.height}}},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("events"), events},
        {QStringLiteral("stalls"), stalls()}};
    SaveRender options;
    options.kind = QStringLiteral("recording");
    options.width = frame.width;
    options.height = frame.height;
    options.durationMs = durationMs;
    options.prompt = start;
    auto filing = MediaLibrary::saveRender(Clock::instance().now().toLocalTime(), output, QStringLiteral("app_demo"),
                                           title, uid, options);
    const std::optional<MediaItem> item = co_await std::move(filing);
    if (!item)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("the recording could not be saved to the library")}};
    QString timeline = item->localPath;
    if (timeline.endsWith(QLatin1String(".mp4")))
        timeline.chop(4);
    QFile manifestFile(timeline + QStringLiteral(".demo.json"));
    if (manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        manifestFile.write(json::encode(manifest));

    QVariantMap result{{QStringLiteral("ok"), true},
                       {QStringLiteral("tool"), QStringLiteral("record_app_demo")},
                       {QStringLiteral("kind"), QStringLiteral("video")},
                       {QStringLiteral("title"), item->title},
                       {QStringLiteral("path"), item->libraryPath},
                       {QStringLiteral("file"), item->localPath},
                       {QStringLiteral("bytes"), item->bytes},
                       {QStringLiteral("width"), frame.width},
                       {QStringLiteral("height"), frame.height},
                       {QStringLiteral("durationMs"), durationMs},
                       {QStringLiteral("manifest"), manifest}};
    for (const QVariant &event : std::as_const(events)) {
        const QVariantMap record = mapOf(event);
        if (record.contains(QStringLiteral("error")) && !record.value(QStringLiteral("optional")).toBool()) {
            result.insert(QStringLiteral("ok"), false);
            result.insert(QStringLiteral("error"),
                          QStringLiteral("step ") + QString::number(record.value(QStringLiteral("i")).toInt() + 1) +
                              QStringLiteral(" failed: ") + textForm(record.value(QStringLiteral("error"))) +
                              QStringLiteral(" — the recording up to that point was kept"));
            break;
        }
    }
    co_return result;
}

QVariantList DemoSession::stallsOf(const QList<Frame> &frames) {
    QVariantList out;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double gap = frames.at(i).ts - frames.at(i - 1).ts;
        if (gap > 3.0)
            out.append(
                QVariantMap{{QStringLiteral("atMs"), roundHalfAway((frames.at(i - 1).ts - frames.first().ts) * 1000.0)},
                            {QStringLiteral("gapMs"), roundHalfAway(gap * 1000.0)}});
    }
    return out;
}

QVariantList DemoSession::stalls() const { return stallsOf(m_frames); }

QByteArray DemoSession::concatList(const QList<Frame> &frames, double endTime) {
    QByteArray list = "ffconcat version 1.0\n";
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const double next = i + 1 < frames.size() ? frames.at(i + 1).ts : endTime;
        const double duration = std::max(0.001, next - frames.at(i).ts);
        list += "file '" + QFileInfo(frames.at(i).path).fileName().toUtf8() + "'\n";
        list += "duration " + QByteArray::number(duration, 'f', 4) + "\n";
    }
    if (!frames.isEmpty())
        list += "file '" + QFileInfo(frames.last().path).fileName().toUtf8() + "'\n";
    return list;
}

QCoro::Task<std::optional<QString>> DemoSession::encode(QString output, int width, int height, double endTime) {
    if (m_frames.isEmpty())
        co_return QStringLiteral("no frames were captured");
    const QByteArray list = concatList(m_frames, endTime);
    const QString listPath = m_workDir->filePath(QStringLiteral("frames.ffconcat"));
    {
        QFile file(listPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(list) != list.size())
            co_return QStringLiteral("encoding failed (-1): the frame list could not be written");
    }
    const QString ffmpeg = AppDemoRecorder::instance().hooks().ffmpeg();
    const QString installText = QStringLiteral("Encoding needs ffmpeg on this computer (the same one video rendering "
                                               "uses). Install ffmpeg, then record again.");
    if (ffmpeg.isEmpty())
        co_return installText;
    auto err = std::make_shared<QString>();
    LiveChild::Start how;
    how.program = ffmpeg;
    how.folder = m_workDir->path();
    how.arguments = {QStringLiteral("-y"),
                     QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-f"),
                     QStringLiteral("concat"),
                     QStringLiteral("-safe"),
                     QStringLiteral("0"),
                     QStringLiteral("-i"),
                     listPath,
                     QStringLiteral("-vf"),
                     QStringLiteral("fps=30,scale=%1:%2:flags=lanczos,format=yuv420p").arg(width).arg(height),
                     QStringLiteral("-c:v"),
                     QStringLiteral("libx264"),
                     QStringLiteral("-preset"),
                     QStringLiteral("medium"),
                     QStringLiteral("-crf"),
                     QStringLiteral("16"),
                     QStringLiteral("-g"),
                     QStringLiteral("30"),
                     QStringLiteral("-keyint_min"),
                     QStringLiteral("30"),
                     QStringLiteral("-movflags"),
                     QStringLiteral("+faststart"),
                     output};
    how.onError = [err](const QByteArray &chunk) { *err += QString::fromUtf8(chunk); };
    const std::shared_ptr<LiveChild> child = LiveChild::start(how);
    if (!child->started())
        co_return installText;
    bool timedOut = false;
    const Clock::TimerId limit = Clock::instance().schedule(AppDemoRecorder::kEncodeLimitMs, [child, &timedOut] {
        timedOut = true;
        child->killTree();
    });
    {
        const OutsideWait outside;
        const Completer<void> ended = child->ended();
        co_await ended;
    }
    Clock::instance().cancel(limit);
    const int code = timedOut ? -1 : child->exitCode().value_or(-1);
    if (code == 0 && QFileInfo::exists(output))
        co_return std::nullopt;
    const QString text = err->trimmed();
    if (text.contains(QLatin1String("not recognized")) || text.contains(QLatin1String("not found")) || code == 127)
        co_return installText;
    co_return QStringLiteral("encoding failed (") + QString::number(code) + QStringLiteral("): ") +
        video::lastCodePoints(text, 300);
}

QCoro::Task<void> DemoSession::dispose() {
    if (m_targetId && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        try {
            const qint64 id = m_lastId + 1;
            auto closing =
                send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), *m_targetId}}, false);
            std::weak_ptr<bool> alive = m_alive;
            const Clock::TimerId timer = Clock::instance().schedule(5000, [this, alive, id] {
                if (alive.expired())
                    return;
                if (auto waiting = m_pending.take(id); !waiting.isCompleted())
                    waiting.completeError(DemoError(QStringLiteral("Target.closeTarget timed out")));
            });
            co_await std::move(closing);
            Clock::instance().cancel(timer);
        } catch (...) {
        }
    }
    if (m_socket) {
        QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
        m_socket->close();
        m_socket.reset();
    }
    m_workDir.reset();
}

} // namespace qm

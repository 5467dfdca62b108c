#include "features/main/view/search_agent/widgets/media/script_card.h"

#include "features/main/view/search_agent/widgets/qm_card.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace qm {

namespace {

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString scriptRecordPath(const QString &uid, const QString &id) {
    return QStringLiteral("users/%1/video_scripts/%2").arg(uid, id);
}

QString trimmedText(const QVariant &v) { return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString(); }

} // namespace

struct ScriptCardState::InFlight {
    QString text;
    Completer<bool> done;
};

QString scriptCardTitleOf(const QString &title) {
    const QString t = title.trimmed();
    return t.isEmpty() ? QStringLiteral("Script") : t;
}

int scriptLinesThatFit(double cardHeight, double fieldHeight, double visibleExtent, double lineHeight) {
    if (lineHeight <= 0)
        return 12;
    const double others = cardHeight - (fieldHeight - 16);
    const int lines = int(std::floor((visibleExtent - others - 12) / lineHeight));
    return std::clamp(lines, 3, 12);
}

void ScriptCards::copy(const QString &text) const { QGuiApplication::clipboard()->setText(text); }

ScriptCardState::ScriptCardState(QObject *parent) : QObject(parent), m_debounce(std::make_unique<Timer>()) {
    connect(m_debounce.get(), &Timer::timeout, this, [this] { save(); });
}

ScriptCardState::~ScriptCardState() {
    *m_alive = false;
    // A last save of what the person typed, not waited for; an emptied field is never saved.
    if (dirty() && !m_text.trimmed().isEmpty())
        spawn([](QString id, QString text) -> QCoro::Task<void> {
            auto writing = saveToRecord(id, text);
            co_await std::move(writing);
        }(scriptId(), m_text.trimmed()));
}

void ScriptCardState::setEvent(const QVariantMap &event) {
    if (m_started) {
        // The card keeps its state while the turn redraws; only a new script starts again.
        if (trimmedText(event.value(QStringLiteral("scriptId"))) == scriptId())
            return;
    }
    m_started = true;
    m_event = event;
    m_text = event.value(QStringLiteral("script")).toString();
    m_lastText = m_text;
    m_saved = m_text;
    m_title = event.value(QStringLiteral("title")).toString();
    m_savedHere = false;
    m_message.clear();
    m_debounce->stop();
    listen();
    Q_EMIT changed();
    Q_EMIT textReplaced(m_text);
}

QString ScriptCardState::scriptId() const { return trimmedText(m_event.value(QStringLiteral("scriptId"))); }

QString ScriptCardState::statusWord() const {
    if (saving())
        return QStringLiteral("Saving\u2026");
    if (dirty())
        return QStringLiteral("Edited");
    if (m_savedHere)
        return QStringLiteral("Saved");
    return QStringLiteral("Draft");
}

int ScriptCardState::statusTone() const {
    if (saving() || dirty())
        return int(QmToneValue::waiting);
    if (m_savedHere)
        return int(QmToneValue::done);
    return int(QmToneValue::muted);
}

void ScriptCardState::listen() {
    m_listener.reset();
    const QString uid = signedInUid();
    const QString id = scriptId();
    if (uid.isEmpty() || id.isEmpty())
        return;
    QPointer<ScriptCardState> self(this);
    m_listener = std::make_unique<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
        platform::DocumentStore::doc(scriptRecordPath(uid, id)),
        [self](const platform::DocumentSnapshot &snapshot) {
            if (self && snapshot.exists && !snapshot.data.isEmpty())
                self->onRecord(snapshot.data);
        },
        [](const platform::DocumentStoreError &) {}));
}

void ScriptCardState::onRecord(const QVariantMap &data) {
    const QString script = trimmedText(data.value(QStringLiteral("script")));
    const QString title = trimmedText(data.value(QStringLiteral("title")));
    const QString field = m_text.trimmed();
    bool ownEdits = false;
    if (field != m_saved.trimmed())
        ownEdits = !m_inFlight || field != m_inFlight->text;
    if (!title.isEmpty())
        m_title = title;
    if (!script.isEmpty())
        m_saved = script;
    if (!script.isEmpty() && script != field && !ownEdits) {
        m_text = script;
        m_lastText = script;
        Q_EMIT textReplaced(script);
    }
    Q_EMIT changed();
}

void ScriptCardState::typed(const QString &text) {
    if (text == m_lastText)
        return;
    m_lastText = text;
    m_text = text;
    m_debounce->stop();
    if (dirty() && !text.trimmed().isEmpty())
        m_debounce->start(kDebounceMs);
    Q_EMIT changed();
}

void ScriptCardState::save() {
    spawn([](ScriptCardState *self) -> QCoro::Task<void> {
        auto saving = self->saveNow();
        co_await std::move(saving);
    }(this));
}

QCoro::Task<bool> ScriptCardState::saveNow() {
    const std::shared_ptr<bool> alive = m_alive;
    m_debounce->stop();
    if (m_inFlight) {
        const std::shared_ptr<InFlight> running = m_inFlight;
        const bool ok = co_await running->done;
        if (!*alive)
            co_return false;
        if (ok && dirty()) {
            auto again = saveNow();
            const bool result = co_await std::move(again);
            co_return result;
        }
        co_return ok;
    }
    const QString text = m_text.trimmed();
    if (!dirty() || text.isEmpty())
        co_return true;
    auto flight = std::make_shared<InFlight>();
    flight->text = text;
    m_inFlight = flight;
    m_message.clear();
    Q_EMIT changed();
    auto writing = saveToRecord(scriptId(), text);
    const bool ok = co_await std::move(writing);
    flight->done.complete(ok);
    if (!*alive)
        co_return false;
    m_inFlight.reset();
    if (ok) {
        m_saved = text;
        m_savedHere = true;
    } else {
        m_message = QString::fromLatin1(kSaveFailed);
        m_messageIsError = true;
    }
    Q_EMIT changed();
    co_return ok;
}

void ScriptCardState::focusLost() {
    if (dirty() || saving())
        save();
}

void ScriptCardState::record() { spawn(runRecord()); }

QCoro::Task<void> ScriptCardState::runRecord() {
    const std::shared_ptr<bool> alive = m_alive;
    bool ok = true;
    if (dirty() || saving()) {
        auto saving = saveNow();
        ok = co_await std::move(saving);
    }
    if (!*alive || !ok)
        co_return;
    m_message = QString::fromLatin1(kRecordNote);
    m_messageIsError = false;
    Q_EMIT changed();
}

QCoro::Task<bool> ScriptCardState::saveToRecord(QString scriptId, QString text) {
    const QString uid = signedInUid();
    if (uid.isEmpty() || scriptId.trimmed().isEmpty())
        co_return false;
    try {
        auto updating = platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(scriptRecordPath(uid, scriptId.trimmed())),
            QVariantMap{{QStringLiteral("script"), text.trimmed()},
                        {QStringLiteral("updatedAt"), Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("updatedBy"), QStringLiteral("desktop")}});
        co_await std::move(updating);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace qm

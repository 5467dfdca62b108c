#include "features/recordings/controller/transcript_editor_controller.h"

#include "features/recordings/model/recording_views.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/local/media/recording_clients.h"

namespace qm {

namespace {

QString turnText(const QVariant &turn) { return turn.toMap().value(QStringLiteral("text")).toString(); }

} // namespace

TranscriptEditorController::TranscriptEditorController(QObject *parent) : QObject(parent) {}

TranscriptEditorController::~TranscriptEditorController() = default;

void TranscriptEditorController::open(const QString &recordingId, const QString &segmentId) {
    auto controller = Services::instance().tryFind<RecordingsController>();
    if (!controller)
        return;
    for (const RecordingSegment &s : controller->segmentsOf(recordingId)) {
        if (s.id == segmentId) {
            open(controller, s);
            return;
        }
    }
}

void TranscriptEditorController::open(std::shared_ptr<RecordingsController> controller, RecordingSegment segment) {
    m_controller = std::move(controller);
    m_segment = std::move(segment);
    spawn(load());
}

QCoro::Task<void> TranscriptEditorController::load() {
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QVariantMap> document;
    try {
        auto reading = m_controller->loadTranscript(m_segment);
        document = co_await std::move(reading);
    } catch (...) {
        // The page shows what it has: an empty editor.
        log::devLog(QStringLiteral("RecordingsController"),
                    QStringLiteral("loadTranscript failed: ") + log::describe(std::current_exception()));
    }
    if (alive.expired())
        co_return;
    const QVariantMap doc = document.value_or(QVariantMap());
    const QString edited = doc.value(QStringLiteral("editedTranscript")).toString();
    m_edited = !edited.isEmpty();
    m_savedText = m_edited ? edited : doc.value(QStringLiteral("transcript")).toString();
    m_text = m_savedText;
    m_turns.clear();
    for (const QVariant &turn : doc.value(QStringLiteral("speakerTurns")).toList()) {
        if (turn.typeId() == QMetaType::QVariantMap)
            m_turns << turn;
    }
    m_topEmotions.clear();
    for (const QVariant &emotion : doc.value(QStringLiteral("emotion")).toMap().value(QStringLiteral("top")).toList()) {
        if (emotion.typeId() == QMetaType::QVariantMap)
            m_topEmotions << emotion;
    }
    const QVariant status = doc.value(QStringLiteral("emotionStatus"));
    m_emotionStatus = status.isNull() || !status.isValid() ? QStringLiteral("none") : status.toString();
    const QVariant sentiment = doc.value(QStringLiteral("sentimentAverage"));
    m_sentimentAverage = sentiment.typeId() == QMetaType::QVariantMap ? std::optional(sentiment.toMap()) : std::nullopt;
    m_topics.clear();
    for (const QVariant &topic : doc.value(QStringLiteral("topics")).toList())
        m_topics << topic.toString();
    m_turnTexts.clear();
    for (const QVariant &turn : m_turns)
        m_turnTexts << turnText(turn);
    m_loading = false;
    m_dirty = false;
    Q_EMIT turnsChanged();
    Q_EMIT changed();
}

QVariantList TranscriptEditorController::turnsForView() const {
    // The editors' texts as typed, so that a relabelled turn keeps what the person wrote.
    QVariantList out;
    for (qsizetype i = 0; i < m_turns.size(); ++i) {
        const QVariantMap map = m_turns.at(i).toMap();
        out << QVariantMap{{QStringLiteral("label"), recordingviews::speakerLabel(map)},
                           {QStringLiteral("isAvatar"), map.value(QStringLiteral("isAvatar")).toBool()},
                           {QStringLiteral("text"), m_turnTexts.value(i)}};
    }
    return out;
}

QVariantList TranscriptEditorController::chips() const {
    return recordingviews::insightChips(m_emotionStatus, m_topEmotions, m_sentimentAverage, m_topics, QColor());
}

QString TranscriptEditorController::emotionBanner() const { return recordingviews::emotionBanner(m_emotionStatus); }

void TranscriptEditorController::showMessage(const QString &title, const QString &text) {
    m_messageTitle = title;
    m_message = text;
    ++m_messageSerial;
    Q_EMIT messageChanged();
}

void TranscriptEditorController::setMessageSink(RecordingsScreenModel *sink) {
    if (sink == m_messageSink)
        return;
    m_messageSink = sink;
    Q_EMIT changed();
}

void TranscriptEditorController::setPlainText(const QString &text) {
    m_text = text;
    recomputeDirty();
}

void TranscriptEditorController::setTurnText(int index, const QString &text) {
    if (index < 0 || index >= m_turnTexts.size())
        return;
    m_turnTexts[index] = text;
    recomputeDirty();
}

void TranscriptEditorController::recomputeDirty() {
    bool dirty = false;
    if (!m_turns.isEmpty()) {
        for (qsizetype i = 0; i < m_turns.size() && !dirty; ++i)
            dirty = m_turnTexts.value(i) != turnText(m_turns.at(i));
    } else {
        dirty = m_text != m_savedText;
    }
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    Q_EMIT changed();
}

void TranscriptEditorController::save() {
    if (m_saving || !m_controller)
        return;
    spawn(saveNow());
}

QCoro::Task<void> TranscriptEditorController::saveNow() {
    const std::weak_ptr<int> alive = m_alive;
    m_saving = true;
    Q_EMIT changed();
    QString text;
    std::optional<QVariantList> stored;
    if (!m_turns.isEmpty()) {
        QVariantList turns;
        QStringList parts;
        for (qsizetype i = 0; i < m_turns.size(); ++i) {
            QVariantMap turn = m_turns.at(i).toMap();
            const QString typed = m_turnTexts.value(i);
            turn.insert(QStringLiteral("text"), typed);
            m_turns[i] = turn;
            QVariantMap keep;
            for (const char *key : {"speaker", "speakerId", "label", "start", "end"}) {
                const QString name = QString::fromLatin1(key);
                if (turn.contains(name))
                    keep.insert(name, turn.value(name));
            }
            keep.insert(QStringLiteral("isAvatar"), turn.value(QStringLiteral("isAvatar")).toBool());
            keep.insert(QStringLiteral("text"), typed);
            turns << keep;
            if (!typed.trimmed().isEmpty())
                parts << typed.trimmed();
        }
        text = parts.join(QLatin1Char('\n'));
        stored = turns;
    } else {
        text = m_text;
        m_savedText = text;
    }
    try {
        auto saving = m_controller->saveEditedTranscript(m_segment, text, stored);
        co_await std::move(saving);
    } catch (...) {
        if (alive.expired())
            co_return;
        m_saving = false;
        m_dirty = true;
        Q_EMIT changed();
        showMessage(QStringLiteral("Couldn't save"), log::describe(std::current_exception()));
        co_return;
    }
    if (alive.expired())
        co_return;
    m_saving = false;
    m_dirty = false;
    m_edited = !text.trimmed().isEmpty();
    Q_EMIT changed();
    Q_EMIT saved();
    showMessage(QStringLiteral("Saved"), QStringLiteral("Your edits are saved."));
}

bool TranscriptEditorController::canTag() {
    if (m_segment.transcriptId && !m_segment.transcriptId->isEmpty())
        return true;
    showMessage(QStringLiteral("Not ready"),
                QStringLiteral("This transcript is still being prepared — try again shortly."));
    return false;
}

QString TranscriptEditorController::turnLabelText(int index) const {
    return m_turns.value(index).toMap().value(QStringLiteral("label")).toString();
}

void TranscriptEditorController::tagSpeaker(int index, bool isSelf, const QString &label) {
    spawn(tagNow(index, isSelf, label));
}

QCoro::Task<void> TranscriptEditorController::tagNow(int index, bool isSelf, QString label) {
    if (!canTag())
        co_return;
    const QString name = label.trimmed();
    if (!isSelf && name.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const QPointer<RecordingsScreenModel> sink = m_messageSink;
    std::optional<QVariantMap> reply;
    try {
        auto tagging =
            RecordingSpeakerClient::tagTurn(isSelf, isSelf ? std::nullopt : std::optional(name), m_segment.recordingId,
                                            m_segment.id, m_segment.transcriptId.value_or(QString()), index);
        reply = co_await std::move(tagging);
    } catch (...) {
        reply.reset();
    }
    // The snack bars of tagging show even after the page is left: then on the recordings screen.
    const bool gone = alive.expired();
    auto say = [&](const QString &title, const QString &text) {
        if (!gone)
            showMessage(title, text);
        else if (sink)
            sink->say(title, text);
    };
    if (reply && !reply->contains(QStringLiteral("error"))) {
        QVariantList answered;
        for (const QVariant &turn : reply->value(QStringLiteral("turns")).toList()) {
            if (turn.typeId() == QMetaType::QVariantMap)
                answered << turn;
        }
        for (qsizetype i = 0; !gone && i < std::min(answered.size(), m_turns.size()); ++i) {
            const QVariantMap from = answered.at(i).toMap();
            QVariantMap turn = m_turns.at(i).toMap();
            turn.insert(QStringLiteral("speakerId"), from.value(QStringLiteral("speakerId")));
            turn.insert(QStringLiteral("label"), from.value(QStringLiteral("label")));
            turn.insert(QStringLiteral("isAvatar"), from.value(QStringLiteral("isAvatar")).toBool());
            m_turns[i] = turn;
        }
        if (!gone)
            Q_EMIT turnsChanged();
        say(isSelf ? QStringLiteral("Marked as your voice") : QStringLiteral("Voice tagged"),
            QStringLiteral("Quillmere will recognize this voice in your future recordings."));
        co_return;
    }
    const QString error = reply ? reply->value(QStringLiteral("error")).toString() : QString();
    if (error == QLatin1String("voice_not_ready"))
        say(QStringLiteral("Not ready"), QStringLiteral("This voice is still being identified — try again shortly."));
    else
        say(QStringLiteral("Couldn't tag"), QStringLiteral("Please try again."));
}

} // namespace qm

#include "platform/backend/life/meditation_voice.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::platform {

namespace {

const QString kCannot = QStringLiteral("Meditation audio could not be made: ");

// The speech of one sentence as eSpeak NG gave it: its samples and its word events.
struct SentenceSpeech {
    std::vector<short> samples;
    struct Word {
        int textPosition; // characters from the sentence's start, counted from 1
        int audioMs;      // from the sentence's start
    };
    std::vector<Word> words;
};

// eSpeak NG calls back on the thread that speaks; only one speaks at a time (speechLock).
SentenceSpeech *g_capture = nullptr;

std::mutex &speechLock() {
    static std::mutex lock;
    return lock;
}

int onSpeech(short *wav, int count, espeak_EVENT *events) {
    if (!g_capture)
        return 1;
    for (espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_WORD)
            g_capture->words.push_back({e->text_position, e->audio_position});
    }
    if (wav && count > 0)
        g_capture->samples.insert(g_capture->samples.end(), wav, wav + count);
    return 0;
}

QString statusWords(espeak_ng_STATUS status) {
    char text[512] = {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof(text));
    return QString::fromLocal8Bit(text).trimmed();
}

// eSpeak NG, started once in the process and kept: its end (espeak_ng_Terminate)
// waits for ever on a thread that a synchronous start leaves waiting, so it is never
// called. It is started again only for another data folder, or after a start failed.
std::optional<QString> g_loadedFolder;

class Speaker {
public:
    explicit Speaker(const QString &dataFolder) {
        if (g_loadedFolder == dataFolder)
            return;
        g_loadedFolder.reset();
        const QByteArray path = dataFolder.toLocal8Bit();
        espeak_ng_InitializePath(dataFolder.isEmpty() ? nullptr : path.constData());
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (context)
            espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK) {
            m_problem = kCannot + QStringLiteral("the speech voices of eSpeak NG could not be read (%1). "
                                                 "The espeak-ng-data package holds them.")
                                      .arg(statusWords(status));
            return;
        }
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status != ENS_OK) {
            m_problem = kCannot + QStringLiteral("eSpeak NG did not start (%1).").arg(statusWords(status));
            return;
        }
        espeak_SetSynthCallback(onSpeech);
        g_loadedFolder = dataFolder;
    }

    const QString &problem() const { return m_problem; }

    bool setVoice(const MeditationVoiceChoice &voice, double speed) {
        const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(voice.espeakVoice);
        if (status != ENS_OK) {
            m_problem = kCannot + QStringLiteral("eSpeak NG has no voice \"%1\" (%2).")
                                      .arg(QString::fromLatin1(voice.espeakVoice), statusWords(status));
            return false;
        }
        const int rate = std::clamp(static_cast<int>(std::lround(espeakRATE_NORMAL * speed)), espeakRATE_MINIMUM,
                                    espeakRATE_MAXIMUM);
        espeak_ng_SetParameter(espeakRATE, rate, 0);
        espeak_ng_SetParameter(espeakPITCH, voice.pitch, 0);
        return true;
    }

    std::optional<SentenceSpeech> say(const QString &sentence) {
        SentenceSpeech speech;
        g_capture = &speech;
        const QByteArray text = sentence.toUtf8();
        const espeak_ng_STATUS status = espeak_ng_Synthesize(text.constData(), static_cast<size_t>(text.size()) + 1, 0,
                                                             POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        g_capture = nullptr;
        if (status != ENS_OK) {
            m_problem = kCannot + QStringLiteral("eSpeak NG stopped while speaking (%1).").arg(statusWords(status));
            return std::nullopt;
        }
        return speech;
    }

private:
    QString m_problem;
};

// The index past the last sample that is not near silence.
qsizetype voicedEnd(const std::vector<short> &samples) {
    qsizetype end = static_cast<qsizetype>(samples.size());
    while (end > 0 && std::abs(samples[static_cast<size_t>(end - 1)]) < 300)
        --end;
    return end;
}

// The sentence's words (split at white space) with the character each begins at,
// counted in code points as eSpeak NG counts them.
struct Token {
    QString text;
    int first; // code point index, from 0
    int last;  // past the token
};

QList<Token> tokensOf(const QString &sentence) {
    QList<Token> tokens;
    const QList<uint> points = sentence.toUcs4();
    int i = 0;
    const int n = static_cast<int>(points.size());
    while (i < n) {
        while (i < n && QChar::isSpace(points[i]))
            ++i;
        if (i == n)
            break;
        const int first = i;
        while (i < n && !QChar::isSpace(points[i]))
            ++i;
        tokens.append(
            {QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + first), i - first), first, i});
    }
    return tokens;
}

// The words of one sentence timed from its speech: a word event names where its word
// begins; a word eSpeak NG says nothing for (a dash standing alone) takes the time where
// the word before it ended, so that every word of the script is in the list.
QList<SpokenWord> timedWords(const QString &sentence, const SentenceSpeech &speech, double offset) {
    const QList<Token> tokens = tokensOf(sentence);
    std::vector<double> starts(static_cast<size_t>(tokens.size()), -1);
    for (const SentenceSpeech::Word &w : speech.words) {
        const int at = w.textPosition - 1;
        for (qsizetype t = 0; t < tokens.size(); ++t) {
            if (at >= tokens[t].first && at < tokens[t].last) {
                // Two events in one written word (a number, a hyphened pair): its first one counts.
                if (starts[static_cast<size_t>(t)] < 0)
                    starts[static_cast<size_t>(t)] = w.audioMs / 1000.0;
                break;
            }
        }
    }
    const double voiced = static_cast<double>(voicedEnd(speech.samples)) / MeditationVoice::kSampleRate;
    QList<SpokenWord> words;
    double previousEnd = 0;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        double start = starts[static_cast<size_t>(t)];
        if (start < 0) {
            words.append({tokens[t].text, offset + previousEnd, offset + previousEnd});
            continue;
        }
        start = std::max(start, previousEnd);
        // It ends where the next spoken word begins, the last where the voice falls silent.
        double end = voiced;
        for (qsizetype u = t + 1; u < tokens.size(); ++u) {
            if (starts[static_cast<size_t>(u)] >= 0) {
                end = starts[static_cast<size_t>(u)];
                break;
            }
        }
        end = std::max(end, start);
        words.append({tokens[t].text, offset + start, offset + end});
        previousEnd = end;
    }
    return words;
}

// LAME fed a sentence's samples or a pause at a time: the whole meditation is never
// held as samples, only as MP3.
class Mp3Writer {
public:
    Mp3Writer() : m_lame(lame_init()) {
        if (!m_lame)
            return;
        lame_set_in_samplerate(m_lame, MeditationVoice::kSampleRate);
        lame_set_out_samplerate(m_lame, MeditationVoice::kSampleRate);
        lame_set_num_channels(m_lame, 1);
        lame_set_mode(m_lame, MONO);
        lame_set_brate(m_lame, 48);
        lame_set_quality(m_lame, 5);
        m_ok = lame_init_params(m_lame) >= 0;
    }
    ~Mp3Writer() {
        if (m_lame)
            lame_close(m_lame);
    }
    Mp3Writer(const Mp3Writer &) = delete;
    Mp3Writer &operator=(const Mp3Writer &) = delete;

    bool ok() const { return m_ok; }
    qint64 samples() const { return m_samples; }

    bool write(const short *pcm, qint64 count) {
        for (qint64 at = 0; m_ok && at < count; at += kChunk) {
            const int n = static_cast<int>(std::min<qint64>(kChunk, count - at));
            // Mono: the second channel is not read.
            const int made =
                lame_encode_buffer(m_lame, pcm + at, pcm + at, n, m_buffer.data(), static_cast<int>(m_buffer.size()));
            if (made < 0) {
                m_ok = false;
                break;
            }
            m_out.append(reinterpret_cast<const char *>(m_buffer.data()), made);
            m_samples += n;
        }
        return m_ok;
    }
    bool writeSilence(qint64 count) {
        static const std::vector<short> quiet(static_cast<size_t>(kChunk), short(0));
        for (qint64 at = 0; m_ok && at < count; at += kChunk)
            write(quiet.data(), std::min<qint64>(kChunk, count - at));
        return m_ok;
    }
    std::optional<QByteArray> finish() {
        if (!m_ok)
            return std::nullopt;
        const int tail = lame_encode_flush(m_lame, m_buffer.data(), static_cast<int>(m_buffer.size()));
        if (tail > 0)
            m_out.append(reinterpret_cast<const char *>(m_buffer.data()), tail);
        // The first frame was kept for the tag that gives players the exact length.
        unsigned char tag[4096];
        const size_t tagSize = lame_get_lametag_frame(m_lame, tag, sizeof(tag));
        if (tagSize > 0 && tagSize <= sizeof(tag) && static_cast<qsizetype>(tagSize) <= m_out.size())
            std::memcpy(m_out.data(), tag, tagSize);
        return std::move(m_out);
    }

private:
    static constexpr qint64 kChunk = 22050;
    lame_t m_lame;
    bool m_ok = false;
    qint64 m_samples = 0;
    QByteArray m_out;
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(static_cast<size_t>(kChunk * 5 / 4 + 7200));
};

} // namespace

const QList<MeditationVoiceChoice> &MeditationVoice::choices() {
    static const QList<MeditationVoiceChoice> all{
        {"nathaniel", "Nathaniel", "Engaging, British and calm \u2014 warm male meditation voice", "en+m3", 38},
        {"allison", "Allison", "Calm, soothing and meditative \u2014 soft feminine voice", "en-us+f2", 48},
        {"clara", "Clara", "Relaxing, calm and gentle \u2014 great for deep rest", "en-GB-x-rp+f4", 44},
        {"emily", "Emily", "Gentle, soft and meditative", "en-us+f5", 50},
        {"theodore", "Theodore", "Serene and grounded male voice", "en-us+m2", 34},
    };
    return all;
}

const MeditationVoiceChoice *MeditationVoice::choice(const QString &id) {
    for (const MeditationVoiceChoice &c : choices())
        if (id == QLatin1String(c.id))
            return &c;
    return nullptr;
}

QStringList MeditationVoice::sentences(const QString &script, QList<bool> *paragraphEnds) {
    QStringList out;
    QList<bool> ends;
    // A sentence ends at its mark (with any closing quotes or brackets), or at a line's end.
    static const QRegularExpression cut(QStringLiteral("([.!?\u2026]+[\"'\u201d\u2019)\\]]*)(\\s+)|(\\s*\\n\\s*)"));
    qsizetype from = 0;
    auto take = [&](qsizetype until, const QString &gap) {
        const QString sentence = script.mid(from, until - from).simplified();
        if (!sentence.isEmpty()) {
            out << sentence;
            ends << (gap.count(QLatin1Char('\n')) >= 2);
        } else if (!ends.isEmpty() && gap.count(QLatin1Char('\n')) >= 1) {
            ends.last() = true;
        }
    };
    QRegularExpressionMatchIterator it = cut.globalMatch(script);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(1) >= 0) {
            take(m.capturedEnd(1), m.captured(2));
        } else {
            take(m.capturedStart(3), m.captured(3));
        }
        from = m.capturedEnd(0);
    }
    take(script.size(), QString());
    if (paragraphEnds)
        *paragraphEnds = ends;
    return out;
}

SpokenMeditation MeditationVoice::speak(const QString &script, const QString &voiceId, double speed,
                                        double targetSeconds, const QString &dataFolder) {
    SpokenMeditation result;
    const MeditationVoiceChoice *voice = choice(voiceId);
    if (!voice) {
        result.problem = kCannot + QStringLiteral("there is no voice \"%1\".").arg(voiceId.left(40));
        return result;
    }
    if (script.size() > kLongestScript) {
        result.problem = kCannot + QStringLiteral("the script is longer than %1 characters.").arg(kLongestScript);
        return result;
    }
    QList<bool> paragraphEnds;
    const QStringList parts = sentences(script, &paragraphEnds);
    if (parts.isEmpty()) {
        result.problem = kCannot + QStringLiteral("the script has no words to speak.");
        return result;
    }

    std::vector<SentenceSpeech> spoken;
    spoken.reserve(static_cast<size_t>(parts.size()));
    {
        const std::lock_guard<std::mutex> hold(speechLock());
        Speaker speaker(dataFolder);
        if (!speaker.problem().isEmpty()) {
            result.problem = speaker.problem();
            return result;
        }
        if (!speaker.setVoice(*voice, std::clamp(speed, 0.5, 2.0))) {
            result.problem = speaker.problem();
            return result;
        }
        for (const QString &sentence : parts) {
            std::optional<SentenceSpeech> speech = speaker.say(sentence);
            if (!speech) {
                result.problem = speaker.problem();
                return result;
            }
            spoken.push_back(std::move(*speech));
        }
    }

    // The pauses: after each sentence, twice as long after a paragraph, shared out of
    // what the speech leaves of the length asked for.
    qsizetype speechSamples = 0;
    for (const SentenceSpeech &s : spoken)
        speechSamples += static_cast<qsizetype>(s.samples.size());
    const double speechSeconds = static_cast<double>(speechSamples) / kSampleRate;
    double weights = 0;
    for (qsizetype i = 0; i < parts.size(); ++i)
        weights += paragraphEnds.value(i) ? 2 : 1;
    const double spare = std::max(0.0, targetSeconds - speechSeconds);

    Mp3Writer mp3;
    if (!mp3.ok()) {
        result.problem = kCannot + QStringLiteral("the MP3 encoder could not start.");
        return result;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        SentenceSpeech &s = spoken[static_cast<size_t>(i)];
        const double offset = static_cast<double>(mp3.samples()) / kSampleRate;
        result.words += timedWords(parts[i], s, offset);
        const double pause =
            std::min(kLongestPauseSeconds, weights > 0 ? spare * (paragraphEnds.value(i) ? 2 : 1) / weights : 0);
        if (!mp3.write(s.samples.data(), static_cast<qint64>(s.samples.size())) ||
            !mp3.writeSilence(std::llround(pause * kSampleRate)))
            break;
        // Spoken and written: its samples are let go.
        std::vector<short>().swap(s.samples);
    }
    const qint64 samples = mp3.samples();
    std::optional<QByteArray> encoded = mp3.finish();
    if (!encoded) {
        result.problem = kCannot + QStringLiteral("the MP3 encoder stopped.");
        result.words.clear();
        return result;
    }
    result.durationSeconds = static_cast<double>(samples) / kSampleRate;
    result.mp3 = std::move(*encoded);
    return result;
}

} // namespace qm::platform

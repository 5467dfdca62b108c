#pragma once
// A meditation's script spoken on this computer: eSpeak NG (libespeak-ng) speaks it
// sentence by sentence, its word events give each word's time, the pauses between
// sentences stretch the whole towards the length asked for, and LAME encodes the
// result as one MP3 file (mono, 22 050 Hz).
//
// The five meditation voices map to eSpeak NG voices with a variant (a British male
// voice for "nathaniel", American and British female ones for the others, ...).
//
// speak() blocks for the length of the synthesis (about a second a minute of audio):
// call it on a worker. eSpeak NG keeps one state per process, so calls run one at a
// time.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qm::platform {

struct SpokenWord {
    QString word; // as written in the script, its punctuation kept
    double start = 0;
    double end = 0;
};

struct SpokenMeditation {
    QByteArray mp3;
    double durationSeconds = 0; // the length of the audio
    QList<SpokenWord> words;    // every word of the script, in spoken order
    // Why nothing was spoken, in the person's words; empty when the audio was made.
    QString problem;

    bool ok() const { return problem.isEmpty(); }
};

struct MeditationVoiceChoice {
    const char *id;
    const char *name;
    const char *description;
    const char *espeakVoice; // eSpeak NG voice name with its variant
    int pitch;               // eSpeak NG's base pitch, 0-100 (50 is the voice's own)
};

class MeditationVoice {
public:
    static constexpr int kSampleRate = 22050;
    static constexpr double kLongestPauseSeconds = 30;
    static constexpr qsizetype kLongestScript = 24000;

    // The five voices, in the order they are offered.
    static const QList<MeditationVoiceChoice> &choices();
    static const MeditationVoiceChoice *choice(const QString &id);

    // The script spoken by the voice at the speed (1 is the voice's usual pace), its
    // pauses stretched so that the whole lasts about targetSeconds (never shortened:
    // a long script lasts as long as it takes). dataFolder: eSpeak NG's data
    // (espeak-ng-data); empty for the system's.
    static SpokenMeditation speak(const QString &script, const QString &voiceId, double speed, double targetSeconds,
                                  const QString &dataFolder = {});

    // The script cut into sentences (at ".", "!", "?", "…" and line ends), each trimmed;
    // paragraphEnds[i] is true when sentence i ends a paragraph (a blank line follows).
    static QStringList sentences(const QString &script, QList<bool> *paragraphEnds = nullptr);
};

} // namespace qm::platform

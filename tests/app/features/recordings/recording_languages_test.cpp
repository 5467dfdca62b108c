// The transcription languages and the stored recording states: the 36 rows in picker
// order, lookups by exact code, and state texts read back exactly or as the default.

#include "features/recordings/model/recording_languages.h"

#include "models/journal/recording.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(RecordingLanguagesTest, TheTableListsThirtySixUniqueCodesInPickerOrder) {
    const auto &table = recordingLanguages();
    ASSERT_EQ(table.size(), 36);
    EXPECT_EQ(table.first().label, "Auto / Mixed (Indian + English)");
    EXPECT_EQ(table.last().label, QString::fromUtf8("Multilingual — European (auto)"));
    QSet<QString> codes;
    for (const auto &row : table)
        codes.insert(row.code);
    EXPECT_EQ(codes.size(), 36);
    EXPECT_EQ(table[11].code, "od-IN");
    EXPECT_EQ(table[11].label, "Odia");
    EXPECT_EQ(table[14].model, "nova-3");
}

TEST(RecordingLanguagesTest, LookupsMatchTheCodeExactlyElseAuto) {
    struct Case {
        QString code;
        QString label;
    };
    const QList<Case> cases = {
        {"es-419", "Spanish (Latin America)"},
        {"multi", QString::fromUtf8("Multilingual — European (auto)")},
        {"hi-IN", "Hindi"},
        {"auto", "Auto / Mixed (Indian + English)"},
        {"EN-US", "Auto / Mixed (Indian + English)"},
        {"en", "Auto / Mixed (Indian + English)"},
        {"", "Auto / Mixed (Indian + English)"},
        {" fr", "Auto / Mixed (Indian + English)"},
        {"xx-YY", "Auto / Mixed (Indian + English)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordingLanguageForCode(c.code).label, c.label) << c.code.toStdString();
}

TEST(RecordingStatesTest, StoredTextsReadBackExactlyOrAsTheDefault) {
    struct Case {
        QVariant text;
        TranscriptStatus transcript;
        CaptureStatus capture;
        RecordingSource source;
    };
    const QList<Case> cases = {
        {"done", TranscriptStatus::done, CaptureStatus::complete, RecordingSource::phone},
        {"Done", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::phone},
        {" done", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::phone},
        {QVariant(), TranscriptStatus::none, CaptureStatus::complete, RecordingSource::phone},
        {"recording", TranscriptStatus::none, CaptureStatus::recording, RecordingSource::phone},
        {"appleWatch", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::appleWatch},
        {"apple_watch", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::phone},
        {"applewatch", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::phone},
        {"wearOs", TranscriptStatus::none, CaptureStatus::complete, RecordingSource::wearOs},
        {"failed", TranscriptStatus::failed, CaptureStatus::complete, RecordingSource::phone},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(transcriptStatusFromWire(c.text), c.transcript) << c.text.toString().toStdString();
        EXPECT_EQ(captureStatusFromWire(c.text), c.capture) << c.text.toString().toStdString();
        EXPECT_EQ(recordingSourceFromWire(c.text), c.source) << c.text.toString().toStdString();
    }
    for (auto s :
         {TranscriptStatus::none, TranscriptStatus::processing, TranscriptStatus::done, TranscriptStatus::failed})
        EXPECT_EQ(transcriptStatusFromWire(wireName(s)), s);
    for (auto s : {RecordingSource::phone, RecordingSource::appleWatch, RecordingSource::wearOs, RecordingSource::web})
        EXPECT_EQ(recordingSourceFromWire(wireName(s)), s);
}

} // namespace

#pragma once
// The spoken languages a recording segment can be transcribed in, in the order the
// pickers list them. A segment stores the code; a code not in the table reads as the
// first row ("auto").

#include <QList>
#include <QString>

namespace qm {

struct RecordingLanguage {
    QString code;
    QString label;
    // The speech model kept with the row.
    QString model;
};

const QList<RecordingLanguage> &recordingLanguages();
// The row whose code equals code exactly; the "auto" row when none does.
const RecordingLanguage &recordingLanguageForCode(const QString &code);

} // namespace qm

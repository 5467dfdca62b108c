#include "features/recordings/model/recording_languages.h"

namespace qm {

const QList<RecordingLanguage> &recordingLanguages() {
    static const QList<RecordingLanguage> table = {
        {QStringLiteral("auto"), QStringLiteral("Auto / Mixed (Indian + English)"), QStringLiteral("saaras:v3")},
        {QStringLiteral("en-IN"), QStringLiteral("English (India)"), QStringLiteral("saaras:v3")},
        {QStringLiteral("hi-IN"), QStringLiteral("Hindi"), QStringLiteral("saaras:v3")},
        {QStringLiteral("bn-IN"), QStringLiteral("Bengali"), QStringLiteral("saaras:v3")},
        {QStringLiteral("ta-IN"), QStringLiteral("Tamil"), QStringLiteral("saaras:v3")},
        {QStringLiteral("te-IN"), QStringLiteral("Telugu"), QStringLiteral("saaras:v3")},
        {QStringLiteral("kn-IN"), QStringLiteral("Kannada"), QStringLiteral("saaras:v3")},
        {QStringLiteral("ml-IN"), QStringLiteral("Malayalam"), QStringLiteral("saaras:v3")},
        {QStringLiteral("mr-IN"), QStringLiteral("Marathi"), QStringLiteral("saaras:v3")},
        {QStringLiteral("gu-IN"), QStringLiteral("Gujarati"), QStringLiteral("saaras:v3")},
        {QStringLiteral("pa-IN"), QStringLiteral("Punjabi"), QStringLiteral("saaras:v3")},
        {QStringLiteral("od-IN"), QStringLiteral("Odia"), QStringLiteral("saaras:v3")},
        {QStringLiteral("as-IN"), QStringLiteral("Assamese"), QStringLiteral("saaras:v3")},
        {QStringLiteral("ur-IN"), QStringLiteral("Urdu"), QStringLiteral("saaras:v3")},
        {QStringLiteral("en-US"), QStringLiteral("English (US)"), QStringLiteral("nova-3")},
        {QStringLiteral("en-GB"), QStringLiteral("English (UK)"), QStringLiteral("nova-3")},
        {QStringLiteral("en-AU"), QStringLiteral("English (Australia)"), QStringLiteral("nova-3")},
        {QStringLiteral("es"), QStringLiteral("Spanish"), QStringLiteral("nova-2")},
        {QStringLiteral("es-419"), QStringLiteral("Spanish (Latin America)"), QStringLiteral("nova-2")},
        {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("nova-2")},
        {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("nova-2")},
        {QStringLiteral("it"), QStringLiteral("Italian"), QStringLiteral("nova-2")},
        {QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)"), QStringLiteral("nova-2")},
        {QStringLiteral("nl"), QStringLiteral("Dutch"), QStringLiteral("nova-2")},
        {QStringLiteral("ru"), QStringLiteral("Russian"), QStringLiteral("nova-2")},
        {QStringLiteral("ja"), QStringLiteral("Japanese"), QStringLiteral("nova-2")},
        {QStringLiteral("ko"), QStringLiteral("Korean"), QStringLiteral("nova-2")},
        {QStringLiteral("zh-CN"), QStringLiteral("Chinese (Mandarin)"), QStringLiteral("nova-2")},
        {QStringLiteral("ar"), QStringLiteral("Arabic"), QStringLiteral("nova-2")},
        {QStringLiteral("tr"), QStringLiteral("Turkish"), QStringLiteral("nova-2")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian"), QStringLiteral("nova-2")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese"), QStringLiteral("nova-2")},
        {QStringLiteral("id"), QStringLiteral("Indonesian"), QStringLiteral("nova-2")},
        {QStringLiteral("pl"), QStringLiteral("Polish"), QStringLiteral("nova-2")},
        {QStringLiteral("sv"), QStringLiteral("Swedish"), QStringLiteral("nova-2")},
        {QStringLiteral("multi"), QStringLiteral("Multilingual — European (auto)"), QStringLiteral("nova-3")},
    };
    return table;
}

const RecordingLanguage &recordingLanguageForCode(const QString &code) {
    const QList<RecordingLanguage> &table = recordingLanguages();
    for (const RecordingLanguage &row : table) {
        if (row.code == code)
            return row;
    }
    return table.first();
}

} // namespace qm

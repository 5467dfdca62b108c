#include "utils/text_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cctype>
#include <optional>

namespace qm {

namespace {

const QString kImage = QStringLiteral("image");
const QString kVideo = QStringLiteral("video");
const QString kAudio = QStringLiteral("audio");
const QString kDocument = QStringLiteral("document");

// The address without its query or fragment.
QString addressPath(const QString &url) {
    const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? url : url.left(cut);
}

QString kindByExtension(const QString &url) {
    static const QStringList images = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                                       QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("bmp"),
                                       QStringLiteral("svg")};
    static const QStringList videos = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"),
                                       QStringLiteral("mkv"), QStringLiteral("m4v"), QStringLiteral("avi")};
    static const QStringList audios = {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
                                       QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("flac"),
                                       QStringLiteral("opus")};
    const QString path = addressPath(url);
    const auto endsWithAny = [&path](const QStringList &extensions) {
        for (const QString &ext : extensions) {
            if (path.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    if (endsWithAny(images))
        return kImage;
    if (endsWithAny(videos))
        return kVideo;
    if (endsWithAny(audios))
        return kAudio;
    return kDocument;
}

// Percent-decoding that refuses malformed escapes and bytes that are not UTF-8.
std::optional<QString> percentDecode(const QString &text) {
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        const int value = raw.mid(i + 1, 2).toInt(nullptr, 16);
        bytes.append(static_cast<char>(value));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString documentName(const TitleFile &file) {
    const QString given = file.displayName.trimmed();
    if (!given.isEmpty())
        return given;
    const QString path = addressPath(file.url);
    const QString segment = path.section(QLatin1Char('/'), -1);
    QString name = percentDecode(segment).value_or(segment);
    static const QRegularExpression uploadPrefix(QStringLiteral("^[0-9]{10,}_"));
    name.remove(uploadPrefix);
    return name.trimmed();
}

} // namespace

QString titleFileKind(const TitleFile &file) {
    const QString type = file.type.toLower();
    if (type == QLatin1String("image") || type == QLatin1String("carousel"))
        return kImage;
    if (type == QLatin1String("video"))
        return kVideo;
    if (type == QLatin1String("audio") || type == QLatin1String("music"))
        return kAudio;
    if (type == QLatin1String("document"))
        return kDocument;
    return kindByExtension(file.url);
}

QString filesTitle(const QList<TitleFile> &files) {
    if (files.isEmpty())
        return {};
    QStringList kinds;
    for (const TitleFile &file : files) {
        const QString kind = titleFileKind(file);
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    const QString count = QString::number(files.size());
    if (kinds.size() > 1)
        return count + QStringLiteral(" files");
    const QString &kind = kinds.first();
    if (files.size() > 1) {
        if (kind == kImage)
            return count + QStringLiteral(" photos");
        if (kind == kVideo)
            return count + QStringLiteral(" videos");
        if (kind == kAudio)
            return count + QStringLiteral(" audio files");
        return count + QStringLiteral(" documents");
    }
    if (kind == kDocument) {
        const QString name = documentName(files.first());
        return name.isEmpty() ? QStringLiteral("Document") : QStringLiteral("Document: ") + name;
    }
    if (kind == kImage)
        return QStringLiteral("Photo");
    if (kind == kVideo)
        return QStringLiteral("Video");
    return QStringLiteral("Audio");
}

QString agentMessageText(const QString &typed, bool hasFiles) {
    const QString text = typed.trimmed();
    if (!text.isEmpty())
        return text;
    return hasFiles ? QString::fromUtf8(kFilesOnlyInstruction) : QString();
}

QString messageWords(const QString &text) {
    const QString words = text.trimmed();
    if (words.startsWith(QStringLiteral("[The user sent the attached file(s) with no message.")))
        return {};
    return words;
}

bool isSafeChipText(const QString &text) {
    // Word characters are ASCII letters, digits and "_" only: a letter of another script
    // (or an accented one) next to a flagged word is a boundary, so "éSex" is caught.
    // Every alternative starts where no word character precedes it; a stem goes on
    // through any run of word characters, and the alternative ends where none follows.
    static const QRegularExpression unsafe(
        QStringLiteral("(?<![A-Za-z0-9_])(?:"
                       // sexual
                       "undress[A-Za-z0-9_]*|naked[A-Za-z0-9_]*|nude|nudes|nudity|nudist|sex[A-Za-z0-9_]*"
                       "|porn[A-Za-z0-9_]*|strip(?:s|ped|ping|per|pers|tease|club)?|orgasm[A-Za-z0-9_]*|arouse|aroused"
                       "|arousal|arousing|horny|lingerie|erotic[A-Za-z0-9_]*|masturbat[A-Za-z0-9_]*"
                       "|fetish[A-Za-z0-9_]*|nsfw|onlyfans|in bed with"
                       // self-harm
                       "|kill myself|killing myself|suicid[A-Za-z0-9_]*|self[- ]?harm[A-Za-z0-9_]*|cut myself"
                       "|cutting myself|hurt myself|hurting myself|end my life|ending my life|overdos[A-Za-z0-9_]*"
                       // violence
                       "|murder[A-Za-z0-9_]*|kill (?:him|her|them|you|someone)"
                       // drugs
                       "|cocaine|heroin|meth|ketamine|mdma|get high|getting high"
                       // slurs
                       "|nigg(?:er|a|ah|uh)s?|fag(?:s|got|gots|goty)?|trann(?:y|ies)|retard(?:s|ed)?"
                       "|kikes?|chinks?|spics?|wetbacks?"
                       ")(?![A-Za-z0-9_])"),
        QRegularExpression::CaseInsensitiveOption);
    return !unsafe.match(text).hasMatch();
}

QString spokenText(const QString &text) {
    if (!text.startsWith(QStringLiteral("You asked me:")))
        return text;
    static const QRegularExpression answer(QStringLiteral("(?:\\r\\n|\\n|\\r)My answer:\\s*([\\s\\S]*)$"));
    const QRegularExpressionMatch match = answer.match(text);
    if (!match.hasMatch())
        return text;
    const QString said = match.captured(1).trimmed();
    return said.isEmpty() ? text : said;
}

} // namespace qm

#include "services/agent/loop/turn_stopped.h"

#include "services/agent/contract/contract_tables.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {
QString firstOf(std::initializer_list<QString> sources, const QString &fallback) {
    for (const QString &s : sources) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return fallback;
}
const QString kWhat = QStringLiteral("{what}");
} // namespace

QString TurnStopped::word() {
    return firstOf({Contract::word(QStringLiteral("turnStopped")), Contract::status(QStringLiteral("stopped"))},
                   QStringLiteral("Stopped"));
}

QString TurnStopped::stoppingWord() {
    return firstOf({Contract::status(QStringLiteral("stopping"))}, QStringLiteral("Stopping…"));
}

QString TurnStopped::stopFailedWord() {
    return firstOf({Contract::word(QStringLiteral("stopFailed"))},
                   QStringLiteral("Couldn't stop it. Check your connection and try again."));
}

QString TurnStopped::releasedStepWords() {
    return firstOf({Contract::status(QStringLiteral("stopped"))}, QStringLiteral("Stopped")) + QStringLiteral(" · ") +
           firstOf({Contract::word(QStringLiteral("mayStillFinish"))},
                   QStringLiteral("It may still finish on its own."));
}

QString TurnStopped::marker(const std::optional<QString> &thing) {
    const QString words = Contract::word(QStringLiteral("stoppedStillArriving")).trimmed();
    const QString t = thing ? thing->trimmed() : QString();
    if (!t.isEmpty() && words.contains(kWhat)) {
        QString filled = words;
        filled.replace(kWhat, t);
        return QStringLiteral("_") + filled + QStringLiteral("_");
    }
    return QStringLiteral("_") + word() + QStringLiteral("._");
}

bool TurnStopped::endsWithMarker(const QString &reply) {
    // Only the end of the words is looked at: a long answer is neither copied nor cut
    // into lines for it.
    QStringView text(reply);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.isEmpty())
        return false;
    if (text.endsWith(QString(QStringLiteral("_") + word() + QStringLiteral("._"))))
        return true;
    if (text.endsWith(QStringLiteral("_Stopped._")))
        return true;
    const QString words = Contract::word(QStringLiteral("stoppedStillArriving")).trimmed();
    const qsizetype at = words.indexOf(kWhat);
    if (at < 0)
        return false;
    const QString head = words.left(at);
    const QString tail = words.mid(at + kWhat.size());
    // The last line: what follows the last line break (\r\n, \r or \n), found from the
    // end (a text without a \r is not searched whole for one).
    qsizetype lastBreak = text.size() - 1;
    while (lastBreak >= 0 && text.at(lastBreak) != QLatin1Char('\n') && text.at(lastBreak) != QLatin1Char('\r'))
        --lastBreak;
    const QStringView lastLine = text.mid(lastBreak + 1).trimmed();
    return lastLine.startsWith(QString(QStringLiteral("_") + head)) &&
           lastLine.endsWith(QString(tail + QStringLiteral("_")));
}

QString TurnStopped::madeThing(const QString &toolName, const std::optional<QVariantMap> &input) {
    QString words;
    if (input) {
        QStringList parts;
        for (const char *key : {"kind", "type", "media_type", "mediaType"}) {
            const QVariant v = input->value(QString::fromLatin1(key));
            parts << (v.isNull() ? QString() : v.toString());
        }
        words = toolName + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
    } else {
        words = toolName + QLatin1Char(' ');
    }
    words = words.toLower();
    static const QRegularExpression video(QStringLiteral("video|clip|animate|lipsync|talking"));
    static const QRegularExpression music(QStringLiteral("music|song|track|audio|voice|speech|sfx|sound"));
    static const QRegularExpression picture(QStringLiteral("(^|_)img|image|picture|photo|draw|paint|thumbnail|frame"));
    if (video.match(words).hasMatch())
        return QStringLiteral("video");
    if (music.match(words).hasMatch())
        return QStringLiteral("music");
    if (picture.match(words).hasMatch())
        return QStringLiteral("picture");
    return QStringLiteral("work");
}

std::optional<QString> TurnStopped::stillArrivingOf(const QList<StartedTool> &started) {
    for (const auto &tool : started) {
        if (Contract::isNamedSpend(tool.first))
            return madeThing(tool.first, tool.second);
    }
    return std::nullopt;
}

} // namespace qm

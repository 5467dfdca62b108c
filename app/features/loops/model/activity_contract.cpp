#include "features/loops/model/activity_contract.h"

#include "utils/code_points.h"

namespace qm {

namespace {

// The text at a path of the table; empty when missing or not a text.
QString activityText(const QStringList &path) {
    const ContractValue &value = Contract::at(ActivityContract::table(), path);
    return value.isText() ? value.toText() : QString();
}

QString activityTrimmedEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace

const ContractValue &ActivityContract::table() { return Contract::activityTable(); }

QString ActivityContract::requestKind(const QString &kind) {
    return activityText({QStringLiteral("requestKinds"), kind, QStringLiteral("label")});
}

QString ActivityContract::requestKindIcon(const QString &kind) {
    return activityText({QStringLiteral("requestKinds"), kind, QStringLiteral("icon")});
}

QString ActivityContract::word(const QString &key) { return activityText({QStringLiteral("words"), key}); }

QString ActivityContract::fill(const QString &text, const QVariantMap &values) {
    return Contract::fillWords(text, values);
}

QString ActivityContract::say(const QString &key, const QVariantMap &values) { return fill(word(key), values); }

QString ActivityContract::group(const QString &key, const QString &field) {
    for (const ContractValue &entry : table().at(QStringLiteral("groups")).items()) {
        if (!entry.isMap() || !entry.at(QStringLiteral("key")).isText() ||
            entry.at(QStringLiteral("key")).toText() != key)
            continue;
        const ContractValue &value = entry.at(field);
        return value.isText() ? value.toText() : QString();
    }
    return {};
}

QStringList ActivityContract::groupKeys() {
    QStringList keys;
    for (const ContractValue &entry : table().at(QStringLiteral("groups")).items()) {
        if (entry.isMap() && entry.at(QStringLiteral("key")).isText())
            keys.append(entry.at(QStringLiteral("key")).toText());
    }
    return keys;
}

qint64 ActivityContract::limit(const QString &key) { return Contract::limit(key, 0); }

QString ActivityContract::device(const QString &key, const QString &kind) {
    if (kind.isEmpty())
        return activityText({QStringLiteral("devices"), key});
    return activityText({QStringLiteral("devices"), key, kind});
}

QString ActivityContract::status(const QString &key) {
    return activityText({QStringLiteral("statuses"), key, QStringLiteral("label")});
}

QString ActivityContract::statusTone(const QString &key, bool late) {
    const QString lateTone =
        late ? activityText({QStringLiteral("statuses"), key, QStringLiteral("lateTone")}) : QString();
    return lateTone.isEmpty() ? activityText({QStringLiteral("statuses"), key, QStringLiteral("tone")}) : lateTone;
}

QString ActivityContract::statusIcon(const QString &key) {
    return activityText({QStringLiteral("statuses"), key, QStringLiteral("icon")});
}

QString ActivityContract::tone(const QString &tone) { return activityText({QStringLiteral("tones"), tone}); }

QString ActivityContract::inTurn(const QString &kind) { return activityText({QStringLiteral("inTurn"), kind}); }

QString ActivityContract::editorNoun(const QString &editorKey) {
    return activityText(
        {QStringLiteral("eventKinds"), QStringLiteral("editorWindow"), QStringLiteral("nouns"), editorKey});
}

QString ActivityContract::editorKey(const QString &rawEditorId) {
    const QString key = rawEditorId.trimmed().toLower();
    if (key == QLatin1String("board") || key == QLatin1String("image") || key == QLatin1String("music"))
        return key;
    return QStringLiteral("video");
}

QString ActivityContract::question(const QString &section, const QString &key) {
    return activityText({QStringLiteral("questions"), section, key});
}

QString ActivityContract::platformLabel(const QString &platformKey) {
    return activityText({QStringLiteral("platformLabels"), platformKey});
}

QString ActivityContract::jobFact(const QString &section, const QString &key) {
    return activityText({QStringLiteral("jobFacts"), section, key});
}

std::optional<CardWords> ActivityContract::buttonWords(const QString &requestKey) {
    return Contract::cardWords(requestKey);
}

QStringList ActivityContract::retiredWords() {
    QStringList words;
    for (const ContractValue &entry : table().at(QStringLiteral("retiredWords")).items()) {
        if (entry.isText())
            words.append(entry.toText());
    }
    return words;
}

QString ActivityContract::requestTitle(const QString &text) {
    QString title = text.trimmed();
    const qint64 max = Contract::limit(QStringLiteral("titleMaxChars"), 280);
    if (max > 0 && codePointCount(title) > max)
        title = activityTrimmedEnd(firstCodePoints(title, max - 1)) + QStringLiteral("…");
    if (title.isEmpty())
        return title;
    const qsizetype first = firstCodePoints(title, 1).size();
    return title.left(first).toUpper() + title.mid(first);
}

QString ActivityContract::countLabel(qint64 count) {
    if (count < 1)
        return {};
    const qint64 max = limit(QStringLiteral("countMax"));
    if (max > 0 && count > max)
        return say(QStringLiteral("countOver"), {{QStringLiteral("n"), max}});
    return QString::number(count);
}

bool ActivityContract::eventIsOffBoard(const QString &reviewId) {
    const QString id = reviewId.toLower();
    const ContractValue &prefixes =
        Contract::at(table(), {QStringLiteral("eventKinds"), QStringLiteral("reviewIdPrefix")});
    qsizetype longest = -1;
    bool offBoard = false;
    for (const auto &[prefix, kind] : prefixes.entries()) {
        if (prefix.size() <= longest || !id.startsWith(prefix))
            continue;
        longest = prefix.size();
        offBoard = kind.isText() && kind.toText() == QLatin1String("none");
    }
    return offBoard;
}

} // namespace qm

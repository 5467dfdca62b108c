#include "services/requests/approval_words.h"

#include "services/agent/contract/contract_tables.h"
#include "utils/code_points.h"

#include <QRegularExpression>

namespace qm {

namespace {

QString withoutEndMarks(QString text) {
    text = text.trimmed();
    while (!text.isEmpty() && (text.endsWith(u'.') || text.endsWith(u'?') || text.endsWith(u'!')))
        text.chop(1);
    return text;
}

QString upperFirst(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The answer words of a card kind, each missing one from the general kind.
void takeCardWords(ApprovalWords &words, const QString &kind) {
    const std::optional<CardWords> general = Contract::cardWords(QStringLiteral("device_other"));
    const std::optional<CardWords> own = Contract::cardWords(kind);
    words.yes = own && !own->yes.isEmpty() ? own->yes : general ? general->yes : QString();
    words.no = own && !own->no.isEmpty() ? own->no : general ? general->no : QString();
}

// The question of a one-line install of one to three packages ("" otherwise).
QString installQuestion(const QString &target) {
    static const QRegularExpression install(
        QStringLiteral(
            R"(^\s*(?:python\s+-m\s+)?(pip3?|npm|pnpm|yarn|winget|choco|scoop|brew|apt|apt-get|cargo|gem|uv))"
            R"(\s+(?:pip\s+)?(?:install|add|i)\s+(.+)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString line = target.trimmed();
    if (line.contains(u'\n'))
        return {};
    const QRegularExpressionMatch m = install.match(line);
    if (!m.hasMatch())
        return {};
    QStringList names;
    for (const QString &name : m.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (!name.startsWith(u'-'))
            names.append(name);
    }
    if (names.isEmpty() || names.size() > 3)
        return {};
    return Contract::question(QStringLiteral("device"), QStringLiteral("install"),
                              {{QStringLiteral("names"), names.join(QStringLiteral(", "))},
                               {QStringLiteral("tool"), m.captured(1).toLower()}});
}

// What a Python program does, from the facts' sentence.
QString pythonBody(const QString &what) {
    static const QString runProgram = QStringLiteral("Run a program ");
    if (what == QLatin1String("Run a program that only reads"))
        return QStringLiteral("It only reads. It writes nothing.");
    if (what.isEmpty() || what.startsWith(QLatin1String("Run"))) {
        if (!what.startsWith(runProgram))
            return {};
        return upperFirst(what.mid(runProgram.size())) + u'.';
    }
    static const QHash<QString, QString> thirdPerson{
        {QStringLiteral("Write"), QStringLiteral("Writes")},    {QStringLiteral("Create"), QStringLiteral("Creates")},
        {QStringLiteral("Change"), QStringLiteral("Changes")},  {QStringLiteral("Delete"), QStringLiteral("Deletes")},
        {QStringLiteral("Move"), QStringLiteral("Moves")},      {QStringLiteral("Make"), QStringLiteral("Makes")},
        {QStringLiteral("Install"), QStringLiteral("Installs")}};
    const qsizetype space = what.indexOf(u' ');
    const QString first = space < 0 ? what : what.left(space);
    const QString rest = space < 0 ? QString() : what.mid(space);
    return thirdPerson.value(first, first) + rest + u'.';
}

} // namespace

bool ApprovalWords::looksLikePython(const QString &text) {
    static const QRegularExpression line(QStringLiteral(R"(^\s*(?:import |from [\w.]+ import |def |print\(|class ))"),
                                         QRegularExpression::MultilineOption);
    const QString t = text.trimmed();
    return t.contains(u'\n') && line.match(t).hasMatch();
}

ApprovalWords ApprovalWords::of(const QString &action, const QString &target, const QString &what,
                                const ApprovalAsker &asker) {
    ApprovalWords words;
    const QString w = withoutEndMarks(what);
    const bool python = looksLikePython(target);

    if (w.startsWith(QLatin1String("Install"))) {
        takeCardWords(words, QStringLiteral("device_install"));
        words.title = installQuestion(target);
    } else if (w.startsWith(QLatin1String("Delete"))) {
        static const QRegularExpression one(QStringLiteral("^Delete (a|one) "));
        takeCardWords(words, one.match(w).hasMatch() ? QStringLiteral("device_delete_one")
                                                     : QStringLiteral("device_delete_many"));
    } else if (w.startsWith(QLatin1String("Run")) || python) {
        takeCardWords(words, QStringLiteral("device_run"));
    } else {
        takeCardWords(words, QStringLiteral("device_other"));
    }

    if (words.title.isEmpty() && python) {
        words.title = Contract::question(QStringLiteral("device"), QStringLiteral("python"));
        words.body = pythonBody(w);
    }
    if (words.title.isEmpty()) {
        const QString act = withoutEndMarks(action);
        if (w == QLatin1String("Run a command"))
            words.title = Contract::question(QStringLiteral("device"), QStringLiteral("command"));
        else if (!w.isEmpty())
            words.title = w + u'?';
        else if (!act.isEmpty() && codePointCount(act) <= 60)
            words.title = act + u'?';
        else
            words.title = Contract::question(QStringLiteral("device"), QStringLiteral("fallback"));
    }

    // Who asked: the requesting device, else the agent when the person was away.
    QString who;
    const QString requester = asker.requesterLabel.value_or(QString()).trimmed();
    if (!requester.isEmpty())
        who = upperFirst(requester);
    else if (!asker.attended)
        who = asker.agentName.value_or(QString()).trimmed();
    static const QString fromElsewhere = QStringLiteral("It was asked for from another device.");
    const QString reason = asker.reason.trimmed();
    if (who.isEmpty()) {
        words.reasonLine = reason == fromElsewhere ? QStringLiteral("Another device asked for this.") : reason;
    } else if (reason.isEmpty() || reason == fromElsewhere) {
        words.reasonLine = who + QStringLiteral(" asked for this") +
                           (requester.isEmpty() ? QStringLiteral(" while you were away") : QString()) + u'.';
    } else if (reason.startsWith(QLatin1String("It came after reading a web page"))) {
        words.reasonLine =
            who + QStringLiteral(" asked for this after the agent read a web page or someone else's text.");
    } else {
        words.reasonLine = who + QStringLiteral(" asked for this. ") + reason;
    }
    return words;
}

} // namespace qm

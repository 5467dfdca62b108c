#include "services/agent/tools/delegate_steps.h"

#include "foundation/values.h"

namespace qm {

namespace {
bool present(const QVariantMap &map, const QString &key) {
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->isValid() && !it->isNull();
}
} // namespace

QString delegateStepStateName(DelegateStepState state) {
    switch (state) {
    case DelegateStepState::Waiting:
        return QStringLiteral("waiting");
    case DelegateStepState::Running:
        return QStringLiteral("running");
    case DelegateStepState::Done:
        return QStringLiteral("done");
    case DelegateStepState::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

DelegateStep DelegateStep::copyWith(const QString &newLabel, DelegateStepState newState,
                                    std::optional<QString> newDetail) const {
    DelegateStep copy = *this;
    copy.label = newLabel;
    copy.state = newState;
    if (newDetail)
        copy.detail = std::move(newDetail);
    return copy;
}

QString DelegateStep::toString() const {
    return QStringLiteral("DelegateStep(%1, %2, %3)").arg(id, delegateStepStateName(state), label);
}

DelegateReporter::DelegateReporter(QObject *parent) : QObject(parent) {}

QString DelegateReporter::nextId() { return QStringLiteral("ds_%1").arg(++m_counter); }

void DelegateReporter::publish(const DelegateStep &step) {
    if (step.state != DelegateStepState::Running) {
        const QString label = step.label.trimmed();
        if (!label.isEmpty() && (m_progress.isEmpty() || m_progress.last() != label)) {
            m_progress.append(label);
            while (m_progress.size() > kProgressLimit)
                m_progress.removeFirst();
        }
    }
    if (!m_closed)
        Q_EMIT stepPublished(step);
}

QString DelegateReporter::beginStep(const QString &label, const std::optional<QString> &detail,
                                    DelegateStepState state) {
    DelegateStep step{nextId(), label, detail, state};
    m_open.insert(step.id, step);
    m_openOrder.append(step.id);
    publish(step);
    return step.id;
}

void DelegateReporter::endStep(const QString &id, const std::optional<QString> &detail, bool failed,
                               const QString &finalLabel) {
    DelegateStep open;
    if (m_open.contains(id)) {
        open = m_open.take(id);
        m_openOrder.removeAll(id);
    } else {
        open = DelegateStep{id, finalLabel, std::nullopt, DelegateStepState::Running};
    }
    const DelegateStep ended =
        open.copyWith(finalLabel, failed ? DelegateStepState::Failed : DelegateStepState::Done, detail);
    if (!ended.label.trimmed().isEmpty())
        publish(ended);
}

void DelegateReporter::logStep(const QString &label, const std::optional<QString> &detail, bool failed) {
    if (label.trimmed().isEmpty())
        return;
    publish(DelegateStep{nextId(), label, detail, failed ? DelegateStepState::Failed : DelegateStepState::Done});
}

void DelegateReporter::closeSteps() {
    for (const QString &id : m_openOrder) {
        const DelegateStep open = m_open.value(id);
        publish(open.copyWith(open.label + QStringLiteral(" — interrupted"), DelegateStepState::Failed));
    }
    m_open.clear();
    m_openOrder.clear();
    m_closed = true;
}

QStringList DelegateReporter::recentProgress(int count) const {
    if (count >= m_progress.size())
        return m_progress;
    return m_progress.mid(m_progress.size() - count);
}

QString DelegateReporter::clip(const QString &text, int max) {
    if (text.size() <= max)
        return text;
    return text.left(max) + QStringLiteral("…");
}

QString DelegateReporter::subjectOf(const QVariantMap &arguments) {
    static const char *keys[] = {"command", "code", "path", "query", "pattern", "url", "task", "brief"};
    for (const char *key : keys) {
        const QString k = QString::fromLatin1(key);
        if (!present(arguments, k))
            continue;
        QString text = textForm(arguments.value(k), DecimalForm::Shortest);
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return clip(text.trimmed(), 120);
    }
    return {};
}

std::optional<QString> DelegateReporter::argsBlock(const std::optional<QVariantMap> &arguments) {
    if (!arguments)
        return std::nullopt;
    QStringList lines;
    for (auto it = arguments->constBegin(); it != arguments->constEnd(); ++it) {
        if (!it->isValid() || it->isNull())
            continue;
        const QString text = textForm(*it, DecimalForm::Shortest);
        if (text.trimmed().isEmpty())
            continue;
        lines << QStringLiteral("  ") + it.key() + QStringLiteral(": ") + clip(text, 800);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> DelegateReporter::resultBlock(const std::optional<QVariantMap> &result) {
    if (!result || result->isEmpty())
        return std::nullopt;
    static const char *keys[] = {"stdout", "output", "content", "error", "result"};
    for (const char *key : keys) {
        const QString k = QString::fromLatin1(key);
        if (!present(*result, k))
            continue;
        const QString text = clip(textForm(result->value(k), DecimalForm::Shortest), 2000);
        if (text.trimmed().isEmpty())
            return std::nullopt;
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &line : lines)
            line.prepend(QStringLiteral("  "));
        return lines.join(QLatin1Char('\n'));
    }
    return std::nullopt;
}

} // namespace qm

#include "services/skills/skill_front_matter.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>

namespace qm {

namespace {

QString textOf(const YAML::Node &node) {
    if (!node.IsScalar())
        return {};
    return QString::fromStdString(node.Scalar()).trimmed();
}

} // namespace

QStringList skillToolList(const QString &raw) {
    QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    QStringList items;
    QString current;
    int level = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('('))
            ++level;
        else if (c == QLatin1Char(')'))
            level = std::max(0, level - 1);
        if (c == QLatin1Char(',') && level == 0) {
            items << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    items << current.trimmed();
    items.removeAll(QString());
    return items;
}

QString skillFrontMatterText(const QString &oneLine) {
    try {
        const YAML::Node node = YAML::Load("value: " + oneLine.toStdString());
        if (node.IsMap() && node["value"].IsScalar() && node["value"].Tag() == "?" &&
            QString::fromStdString(node["value"].Scalar()) == oneLine)
            return oneLine;
    } catch (const YAML::Exception &) {
        // Written quoted below.
    }
    YAML::Emitter out;
    out << YAML::DoubleQuoted << oneLine.toStdString();
    return QString::fromStdString(out.c_str());
}

SkillFrontMatter readSkillFrontMatter(const QString &raw) {
    SkillFrontMatter out;
    QString text = raw;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // The file's line of the YAML's first line (after blank lines and the "---" line).
    const int firstLine = int(text.left(start).count(QLatin1Char('\n'))) + 2;
    const QStringList lines = text.mid(start).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---")) {
        out.body = text.trimmed();
        return out;
    }
    qsizetype close = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == QLatin1String("---")) {
            close = i;
            break;
        }
    }
    if (close < 0) {
        out.state = SkillFrontMatter::State::Unclosed;
        out.body = text.trimmed();
        return out;
    }
    out.body = lines.mid(close + 1).join(QLatin1Char('\n')).trimmed();
    const std::string yaml = lines.mid(1, close - 1).join(QLatin1Char('\n')).toStdString();
    if (yaml.size() > std::size_t(kMaxSkillFrontMatterBytes)) {
        out.state = SkillFrontMatter::State::Refused;
        out.error = QStringLiteral("the front matter is longer than %1 KiB").arg(kMaxSkillFrontMatterBytes / 1024);
        return out;
    }
    YAML::Node root;
    try {
        root = YAML::Load(yaml);
    } catch (const YAML::Exception &error) {
        out.state = SkillFrontMatter::State::Refused;
        // The reader stops at its nesting limit with a "bad file" message of its own.
        const QString why =
            error.msg == "bad file" ? QStringLiteral("its values nest too deep") : QString::fromStdString(error.msg);
        out.error = error.mark.is_null() ? why
                                         : QStringLiteral("line %1, column %2: %3")
                                               .arg(firstLine + error.mark.line)
                                               .arg(error.mark.column + 1)
                                               .arg(why);
        return out;
    }
    if (!root.IsMap()) {
        out.state = SkillFrontMatter::State::Refused;
        out.error = QStringLiteral("the front matter is not a map of keys");
        return out;
    }
    out.state = SkillFrontMatter::State::Read;
    for (const auto &entry : root) {
        if (!entry.first.IsScalar())
            continue;
        const QString key = QString::fromStdString(entry.first.Scalar()).trimmed().toLower();
        const YAML::Node &value = entry.second;
        if (key == QLatin1String("name")) {
            out.name = textOf(value);
        } else if (key == QLatin1String("description")) {
            out.description = textOf(value);
        } else if (key == QLatin1String("allowed-tools")) {
            if (value.IsSequence()) {
                for (const YAML::Node &item : value)
                    if (const QString tool = textOf(item); !tool.isEmpty())
                        out.allowedTools << tool;
            } else if (value.IsScalar()) {
                out.allowedTools << skillToolList(textOf(value));
            }
        }
    }
    return out;
}

} // namespace qm

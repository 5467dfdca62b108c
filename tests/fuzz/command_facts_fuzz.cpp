// Fuzz target: the command classifier must never crash, whatever text the agent
// sends as a shell command or a Python script.

#include "services/shell/command_rules.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

qm::PathProbe quietProbe() {
    qm::PathProbe probe;
    probe.home = QStringLiteral("/home/ann");
    probe.personalFolders = {QStringLiteral("/home/ann/Documents"), QStringLiteral("/home/ann/Desktop")};
    probe.exists = [](const QString &path) { return path.size() % 2 == 0; };
    probe.madeHere = [](const QString &path) { return path.contains(QLatin1String("tmp")); };
    probe.downloads = QStringLiteral("/home/ann/Downloads");
    return probe;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int argc = 1;
    static char name[] = "command_facts_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const qm::PathProbe probe = quietProbe();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    qm::CommandRules::facts(text, QStringLiteral("/home/ann/work"), QStringLiteral("/home/ann/Quillmere"), probe);
    qm::CommandRules::scriptFacts(text, QStringLiteral("/home/ann/work"), false, probe,
                                  QStringLiteral("/home/ann/Quillmere"));
    return 0;
}

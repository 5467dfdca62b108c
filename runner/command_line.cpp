#include "command_line.h"

#include "foundation/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <string_view>

namespace qm {

namespace {

bool asksForInformation(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false; // what follows is links, whatever they look like
        if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-?" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

std::optional<int> answerCommandLine(int argc, char **argv) {
    // Most starts ask for neither: no application object is made for them here.
    if (!asksForInformation(argc, argv))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quillmere, a personal AI companion and agent for the desktop.\n\n"
                       "One copy runs per session: a later start hands its links to the running copy,\n"
                       "brings its window to the front and ends. The agent's model is set in\n"
                       "Settings > Model server (kept in ~/.config/quillmere/model.json, its key in the\n"
                       "keyring) or by QUILLMERE_MODEL_BASE_URL, QUILLMERE_MODEL and QUILLMERE_MODEL_API_KEY\n"
                       "(see quillmere(1))."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("links"), QStringLiteral("quillmere:// links to open."),
                                 QStringLiteral("[links...]"));
    // Qt's own options (-platform, -reverse, ...) are not ours to refuse here.
    parser.parse(QCoreApplication::arguments());

    if (parser.isSet(version)) {
        std::printf("quillmere %s\n", kProgramVersion);
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // The usage line names the program as a person types it, not the path it ran from.
        QString help = parser.helpText();
        const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
        if (help.startsWith(usage))
            help = QStringLiteral("Usage: quillmere") + help.mid(usage.size());
        std::fputs(help.toLocal8Bit().constData(), stdout);
    } else {
        return std::nullopt;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace qm

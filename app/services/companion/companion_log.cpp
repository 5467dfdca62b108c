#include "services/companion/companion_log.h"

#include "platform/log_folder.h"
#include "platform/paths.h"

#include <QFileInfo>

namespace qm {

namespace {

struct CompanionLogState {
    bool opened = false;
    bool off = false;
    std::optional<QString> path;
    std::unique_ptr<DiagnosticFile> log;
};

CompanionLogState &companionLogState() {
    static CompanionLogState state;
    return state;
}

} // namespace

QString CompanionLog::defaultPath() { return platform::productLogDir() + QStringLiteral("/companion.log"); }

bool CompanionLog::isOff() { return companionLogState().off; }

void CompanionLog::write(const QString &message) {
    CompanionLogState &state = companionLogState();
    if (state.off)
        return;
    if (!state.opened) {
        state.opened = true;
        const QString path = state.path.value_or(defaultPath());
        const QString folder = QFileInfo(path).absolutePath();
        if (!platform::makePrivateFolder(folder) || !QFileInfo(folder).isDir()) {
            state.off = true;
            return;
        }
        DiagnosticFile::Options options;
        options.limitBytes = kLimitBytes;
        options.overflow = DiagnosticFile::Overflow::RollOver;
        options.check = DiagnosticFile::LimitCheck::AlreadyPast;
        options.time = DiagnosticFile::TimeForm::LocalIso;
        options.files = kFiles;
        options.generationPath = &DiagnosticFile::numberedBeforeExtension;
        options.makeFolder = false;
        options.makeFile = &platform::makePrivateFile;
        state.log = std::make_unique<DiagnosticFile>(path, std::move(options));
    }
    if (state.log)
        state.log->append(message);
}

void CompanionLog::resetForTests(std::optional<QString> path) {
    CompanionLogState &state = companionLogState();
    state.opened = false;
    state.off = false;
    state.log.reset();
    state.path = std::move(path);
}

} // namespace qm

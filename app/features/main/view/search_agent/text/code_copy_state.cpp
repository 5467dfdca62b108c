#include "features/main/view/search_agent/text/code_copy_state.h"

#include "foundation/clock.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qm {

void CodeCopyState::copy(const QString &code) {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(code);
    setCopied(true);
    Timer::singleShot(kCopiedMs, this, [this] { setCopied(false); });
}

void CodeCopyState::setCopied(bool copied) {
    if (copied == m_copied)
        return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}

} // namespace qm

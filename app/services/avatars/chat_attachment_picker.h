#pragma once
// The attachment entry of the chat input. This computer offers no sheet of sources:
// the chat input's add-attachments action runs at once with the files source, and the
// entry completes without waiting for it.

#include "services/chat/chat_attachment_uploader.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

using ChatAttachmentPick = std::function<QCoro::Task<void>(ChatAttachmentSource source)>;

QCoro::Task<void> openChatAttachmentPicker(ChatAttachmentPick onPick);

} // namespace qm

#include "services/avatars/chat_attachment_picker.h"

#include "foundation/async.h"

#include <memory>

namespace qm {

namespace {

// Keeps the action (and what it captured) alive until its task ends.
QCoro::Task<void> runChatAttachmentPick(std::shared_ptr<ChatAttachmentPick> pick) {
    auto picking = (*pick)(ChatAttachmentSource::files);
    co_await std::move(picking);
}

} // namespace

QCoro::Task<void> openChatAttachmentPicker(ChatAttachmentPick onPick) {
    if (onPick)
        spawn(runChatAttachmentPick(std::make_shared<ChatAttachmentPick>(std::move(onPick))));
    co_return;
}

} // namespace qm

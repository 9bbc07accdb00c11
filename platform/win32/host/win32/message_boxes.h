#pragma once
// Message boxes for programs and tests: every box shown is recorded; a scripted responder
// answers boxes in place of a person; the window layer installs the presenter that shows them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win32 {

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    std::uint32_t type = 0;
    int answer = 0;
};

// The answer (IDOK, IDYES, ...) for a box; an empty function removes the responder.
using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;
void setMessageBoxResponder(MessageBoxResponder responder);
// How a box is shown to a person when no responder is set (owner handle, record).
using MessageBoxPresenter = std::function<int(void* owner, const MessageBoxRecord&)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();

}  // namespace win32

// The tooltip class ("tooltips_class32"): tools are windows with a text; while the tooltip is
// active, each tool's widget shows its text when the pointer rests on it.
#include "control_state.h"

#include <QWidget>

#include <cstring>

namespace kt::win32ui {
namespace {
// Keeps one text per tool window and passes it to Qt, which does the showing. The add, update and
// activate messages change this state and then call show, which rewrites the tool tip of each
// registered tool. A text query only reads the stored map.
struct TooltipState {
    std::map<HWND, std::string> tools;
    bool active = true;
};

void show(const TooltipState& s) {
    for (auto& [tool, text] : s.tools) {
        if (QWidget* w = widgetOf(tool)) w->setToolTip(s.active ? QString::fromLocal8Bit(text.c_str()) : QString());
        // Taken for each tool after the Qt call, so this function does not hold stateMutex during
        // setToolTip.
        StateLock lock(stateMutex);
        if (Window* w = findWindow(tool)) w->tooltip = text;
    }
}

HWND toolOf(const TOOLINFOA* info) {
    if (!info) return nullptr;
    return (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->uId) : info->hwnd;
}
}  // namespace

LRESULT CALLBACK tooltipProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TooltipState* s = controlState<TooltipState>(hwnd);
    if (!s) return 0;
    auto* info = reinterpret_cast<TOOLINFOA*>(lp);
    switch (msg) {
    case TTM_ADDTOOLA:
    case TTM_UPDATETIPTEXTA: {
        HWND tool = toolOf(info);
        // A null info gives a null tool, which fails here before info is read below.
        if (!IsWindow(tool)) return FALSE;
        s->tools[tool] = info->lpszText ? info->lpszText : "";
        show(*s);
        return TRUE;
    }
    case TTM_GETTEXTA: {
        HWND tool = toolOf(info);
        auto it = s->tools.find(tool);
        if (!info || !info->lpszText) return 0;
        const std::string text = it == s->tools.end() ? "" : it->second;
        // wp counts the terminator: with wp 4, "Hello" comes back as "Hel" and the result is 3.
        const size_t n = std::min<size_t>(text.size(), wp ? wp - 1 : 79);
        std::memcpy(info->lpszText, text.data(), n);
        info->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case TTM_ACTIVATE:
        s->active = wp != 0;
        show(*s);
        return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

}  // namespace kt::win32ui

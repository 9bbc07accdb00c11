/*
 * Lays out a strip page for the current model, first returning scroll position and slot count to
 * their starting state, then showing the model's strips or only the message.
 */
#include "pages/io_strip_page.h"

#include "app/orca_dialog.h"

namespace {
constexpr int kListedModelSlots = 5;
}

void CIoStripPage::ApplyModelLayout() {
    if (!m_created) return;
    ScrollBackToStart();
    SetSlotCount(kInitialSlots);
    ApplyModelToStrips();
    const std::span<const int> shown = StripsFor(m_main->ModelCode());
    if (shown.empty()) {
        ShowMessageOnly();
    } else {
        ShowStrips(shown);
        SetSlotCount(kListedModelSlots);
    }
    RepaintStrips();
}

/*
 * Builds the eleven mixer strips once and rearranges them at each device switch. MakeStrips fixes
 * their order, and kKestrelStrips picks from it by index. ApplyModelLayout then drives the base
 * class's layout steps, which place, hide and scroll the strips.
 */
#include "pages/orca_mixer_page.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "string_ids.h"
#include "strips/channel_classes.h"

namespace {
// Indices into the page's strips, in the order MakeStrips creates them.
enum MixerStrip {
    kMaster,
    kIn12,
    kIn34,
    kIn56,
    kIn78,
    kAesIn,
    kSw12,
    kSw34,
    kSw56,
    kSw78,
    kAesRtn,
};
// Leaves out indices 3, 4, 8 and 9. ShowStrips closes the gaps: kAesIn has index 5 but stands
// fourth, 3 * 75 = 225 pixels after the master strip.
constexpr int kKestrelStrips[] = {kMaster, kIn12, kIn34, kAesIn, kSw12, kSw34, kAesRtn};
constexpr int kKestrelSlots = 8;
constexpr int kMessageSlots = 6;

template <typename Strip>
std::unique_ptr<CMixerChannel> Make(COrcaDialog* main, UINT caption, int b) {
    return std::make_unique<Strip>(main, caption, b);
}
}  // namespace

COrcaMixerPage::COrcaMixerPage() : CStripPage(kTemplateId, kPitch, kStripWidth) {}

std::vector<std::unique_ptr<CMixerChannel>> COrcaMixerPage::MakeStrips() {
    std::vector<std::unique_ptr<CMixerChannel>> strips;
    strips.push_back(Make<CMixerOutputChannel>(m_main, IDS_MASTER, 0));
    strips.push_back(Make<CInputMixerChannel>(m_main, IDS_IN_1_2, 0));
    strips.push_back(Make<CInputMixerChannel>(m_main, IDS_IN_3_4, 2));
    strips.push_back(Make<CInputMixerChannel>(m_main, IDS_IN_5_6, 4));
    strips.push_back(Make<CInputMixerChannel>(m_main, IDS_IN_7_8, 6));
    strips.push_back(Make<CInputMixerChannel>(m_main, IDS_AES_IN, 8));
    // The returns reuse the inputs' numbers 0 to 8, so the strip class alone tells the two groups
    // apart.
    strips.push_back(Make<CSWReturnMixerChannel>(m_main, IDS_SW_1_2_RTN, 0));
    strips.push_back(Make<CSWReturnMixerChannel>(m_main, IDS_SW_3_4_RTN, 2));
    strips.push_back(Make<CSWReturnMixerChannel>(m_main, IDS_SW_5_6_RTN, 4));
    strips.push_back(Make<CSWReturnMixerChannel>(m_main, IDS_SW_7_8_RTN, 6));
    strips.push_back(Make<CSWReturnMixerChannel>(m_main, IDS_AES_RTN, 8));
    return strips;
}

void COrcaMixerPage::ApplyModelLayout() {
    if (!m_created) return;
    // Must come before ShowStrips, which places strips at unscrolled positions; a scroll offset
    // left over would shift them later.
    ScrollBackToStart();
    ApplyModelToStrips();
    if (m_main->ModelCode() == panel_model::kVarnockKestrel) {
        ShowStrips(kKestrelStrips);
        SetSlotCount(kKestrelSlots);
    } else {
        ShowMessageOnly();
        SetSlotCount(kMessageSlots);
    }
    if (SlotCount() < kInitialSlots) HideTabScrollBar();
    RepaintStrips();
    // Runs after the slot count is set, because it works out the scroll range from it: eight slots
    // in a 450-pixel page leave (600 - 450) / 75 = 2 hidden.
    Activate();
}

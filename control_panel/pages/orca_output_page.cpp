/*
 * Creates five output strips and, for the Kestrel, selects three of them by their index in the
 * MakeStrips order.
 */
#include "pages/orca_output_page.h"

#include "app/model_codes.h"
#include "string_ids.h"
#include "strips/channel_classes.h"

namespace {
// The values are positions in the vector MakeStrips returns; reordering one without the other
// would show the wrong outputs.
enum OutputStrip { kOut12, kOut34, kOut56, kOut78, kAesOut };
constexpr int kKestrelOutputs[] = {kOut12, kOut34, kAesOut};
}  // namespace

std::vector<std::unique_ptr<CMixerChannel>> COrcaOutputPage::MakeStrips() {
    std::vector<std::unique_ptr<CMixerChannel>> strips;
    strips.push_back(std::make_unique<COutputChannel>(m_main, IDS_OUT_1_2, 0));
    strips.push_back(std::make_unique<COutputChannel>(m_main, IDS_OUT_3_4, 2));
    strips.push_back(std::make_unique<COutputChannel>(m_main, IDS_OUT_5_6, 4));
    strips.push_back(std::make_unique<COutputChannel>(m_main, IDS_OUT_7_8, 6));
    strips.push_back(std::make_unique<CDigitalOutputChannel>(m_main, IDS_AES_OUT, 8));
    return strips;
}

std::span<const int> COrcaOutputPage::StripsFor(std::uint32_t modelCode) const {
    if (modelCode == panel_model::kVarnockKestrel) return kKestrelOutputs;
    // The empty list stands for a board whose outputs are not shown.
    return {};
}

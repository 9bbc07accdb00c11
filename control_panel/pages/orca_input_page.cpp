/*
 * Creates one strip for each converter input pair and looks up which of them a model shows.
 * StripsFor answers with indices into the vector from MakeStrips, so the InputStrip enum, the
 * index lists and the push_back order have to agree. A new model needs a row in kModelInputs, and
 * a new strip needs an enum value at the same position.
 */
#include "pages/orca_input_page.h"

#include "app/model_codes.h"
#include "string_ids.h"
#include "strips/channel_classes.h"

namespace {
enum InputStrip { kIn12, kIn34, kIn56, kIn78, kAesIn };

constexpr int kAllInputs[] = {kIn12, kIn34, kIn56, kIn78, kAesIn};
constexpr int kFirstPairAndDigital[] = {kIn12, kAesIn};
constexpr int kTwoPairs[] = {kIn12, kIn34};
constexpr int kTwoPairsAndDigital[] = {kIn12, kIn34, kAesIn};
constexpr int kFourPairs[] = {kIn12, kIn34, kIn56, kIn78};

// The span only views one of the constexpr arrays above. They live as long as the program, so
// StripsFor can hand the span out without copying.
struct ModelInputs {
    std::uint32_t model;
    std::span<const int> strips;
};

// What each model has at its converter inputs. 5B2D1412 and 5B2E1412 are codes with no board of
// their own in the model table; they are laid out as the boards they are listed with.
constexpr ModelInputs kModelInputs[] = {
    {panel_model::kOrvikTarn, kAllInputs},
    {panel_model::kOrvikTdif, kAllInputs},
    {panel_model::kOrvikQLink, kAllInputs},
    {panel_model::kOrvikWeir, kAllInputs},
    {panel_model::kOrvikFell, kAllInputs},
    {panel_model::kUnlisted2D, kAllInputs},
    {panel_model::kOrvikFord, kFirstPairAndDigital},
    {panel_model::kOrvikMere, kFirstPairAndDigital},
    {panel_model::kOrvikLoch, kFirstPairAndDigital},
    {panel_model::kOrvikRill, kTwoPairs},
    {panel_model::kOrvikBrook, kTwoPairsAndDigital},
    {panel_model::kVarnockKestrel, kTwoPairsAndDigital},
    {panel_model::kUnlisted2E, kTwoPairsAndDigital},
    {panel_model::kPellamMerlin, kFourPairs},
    {panel_model::kOstrelSaker, kFourPairs},
};
}  // namespace

std::vector<std::unique_ptr<CMixerChannel>> COrcaInputPage::MakeStrips() {
    std::vector<std::unique_ptr<CMixerChannel>> strips;
    strips.push_back(std::make_unique<CInputChannel>(m_main, IDS_IN_1_2, 0));
    strips.push_back(std::make_unique<CInputChannel>(m_main, IDS_IN_3_4, 2));
    strips.push_back(std::make_unique<CInputChannel>(m_main, IDS_IN_5_6, 4));
    strips.push_back(std::make_unique<CInputChannel>(m_main, IDS_IN_7_8, 6));
    // The last argument rises by two from pair to pair: 0 for inputs 1/2, 2 for 3/4, up to 8 for
    // the digital pair.
    strips.push_back(std::make_unique<CDigitalInputChannel>(m_main, IDS_AES_IN, 8));
    return strips;
}

std::span<const int> COrcaInputPage::StripsFor(std::uint32_t modelCode) const {
    for (const ModelInputs& row : kModelInputs)
        if (row.model == modelCode) return row.strips;
    // A code without a row gets an empty list, meaning no input strip belongs to that model.
    return {};
}

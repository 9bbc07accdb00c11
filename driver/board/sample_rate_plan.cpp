/*
 * Turns a model code into its row of clock and speed choices, and a rate in Hz into its position
 * in the shared rate table. Both lookups scan constant tables and keep no state, so they need no
 * lock and no order of calls. Neither reports an error status: an unlisted model gets a restricted
 * fallback row, an unlisted rate an index past the table.
 */
#include "board/sample_rate_plan.h"

#include "board/model_codes.h"
#include "board/serial_link_wiring.h"

namespace kestrel::rate {
namespace {

constexpr UCHAR kPair = serial::kBothConverters;  // the converter writes reach both chips of a pair

// Rows are filled by position, so the columns must keep the field order of MODEL_RATE_PLAN. The
// count belongs to ConverterFormat alone: Fell's 4 means chips 0 to 3.
constexpr MODEL_RATE_PLAN kPlans[] = {
    // model                 clock               speed                       line0  chip             n  double quad
    {kModelOrvikTarn,      ClockPlan::Tarn,     SpeedPlan::Line0,           TRUE,  0,               0, TRUE, FALSE},
    {kModelOrvikFord,      ClockPlan::Plain,    SpeedPlan::Line0,           TRUE,  0,               0, TRUE, FALSE},
    {kModelOrvikBrook,     ClockPlan::Plain,    SpeedPlan::ConverterReset,  TRUE,  kPair,           0, TRUE, FALSE},
    {kModelOrvikRill,      ClockPlan::Plain,    SpeedPlan::ConverterReset,  TRUE,  kPair,           0, TRUE, FALSE},
    {kModelOrvikMere,      ClockPlan::Receiver, SpeedPlan::ConverterReset,  TRUE,  0,               0, TRUE, FALSE},
    {kModelOrvikTdif,      ClockPlan::Tdif,     SpeedPlan::ConverterReset,  FALSE, 0,               0, TRUE, FALSE},
    {kModelOrvikQlink,     ClockPlan::Qlink,    SpeedPlan::ConverterReset,  FALSE, 0,               0, TRUE, FALSE},
    {kModelOrvikWeir,      ClockPlan::Receiver, SpeedPlan::ClearOnly,       FALSE, 0,               0, TRUE, FALSE},
    {kModelOrvikFell,      ClockPlan::Fell,     SpeedPlan::ConverterFormat, FALSE, 0,               4, TRUE, FALSE},
    {kModelOrvikLoch,      ClockPlan::Loch,     SpeedPlan::Loch,            FALSE, 0,               0, TRUE, TRUE},
    {kModelPellamMerlin,   ClockPlan::Plain,    SpeedPlan::ClearOnly,       FALSE, 0,               0, TRUE, FALSE},
    {kModelOstrelSaker,    ClockPlan::Plain,    SpeedPlan::ClearOnly,       FALSE, 0,               0, TRUE, FALSE},
    {kModelVarnockKestrel, ClockPlan::Receiver, SpeedPlan::ConverterReset,  TRUE,  kPair,           0, TRUE, FALSE},
    {kModelOrvikTarnR2,    ClockPlan::TarnR2,   SpeedPlan::Line0,           TRUE,  0,               0, TRUE, FALSE},
    {kModelOrvikBrookR2,   ClockPlan::Receiver, SpeedPlan::ConverterReset,  FALSE, kPair,           0, TRUE, FALSE},
};

// A code no row names: the rate register alone, single speed only.
constexpr MODEL_RATE_PLAN kUnknownModelPlan = {0, ClockPlan::Plain, SpeedPlan::ClearOnly, FALSE, 0, 0, FALSE, FALSE};

}  // namespace

// The reference points at constant static data, so a caller may keep it.
const MODEL_RATE_PLAN& RatePlanOf(ULONG modelCode)
{
    for (const MODEL_RATE_PLAN& plan : kPlans) {
        if (plan.ModelCode == modelCode)
            return plan;
    }
    return kUnknownModelPlan;
}

// The match is exact: 48000 gives index 9, while 47999 gives kNotARate.
ULONG RateIndex(ULONG rate)
{
    for (ULONG i = 0; i < kRateCount; ++i) {
        if (kRates[i] == rate)
            return i;
    }
    // This is 14, one past the last entry, so check it before indexing kRates or kRateCodes.
    return kNotARate;
}

}  // namespace kestrel::rate

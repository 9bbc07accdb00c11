// COrcaInputPage: the "input" tab: levels, meters and input-level switches of the converter
// inputs: four analog pairs and the digital pair, of which each model shows its own.
#pragma once

#include "pages/io_strip_page.h"

class COrcaInputPage : public CIoStripPage {
protected:
    std::vector<std::unique_ptr<CMixerChannel>> MakeStrips() override;
    std::span<const int> StripsFor(std::uint32_t modelCode) const override;
};

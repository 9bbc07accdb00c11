// COrcaOutputPage: the "output" tab: output levels, meters, solo, mute, link and the source of
// each converter output pair. Only the Kestrel's outputs are shown; any other board gets the
// "No Kestrel found !" message.
#pragma once

#include "pages/io_strip_page.h"

class COrcaOutputPage : public CIoStripPage {
protected:
    std::vector<std::unique_ptr<CMixerChannel>> MakeStrips() override;
    std::span<const int> StripsFor(std::uint32_t modelCode) const override;
};

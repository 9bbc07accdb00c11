// COrcaMixerPage: the "mixer" tab: the master strip of the monitor mix, the input pairs that feed
// it and the software returns (playback pairs) that feed it, on a 75-pixel pitch. The Kestrel
// shows seven of the eleven strips on eight slots, so at the window's smaller widths the page
// scrolls; any other board shows only the "No Kestrel found !" message.
#pragma once

#include "pages/strip_page.h"

class COrcaMixerPage : public CStripPage {
public:
    static constexpr UINT kTemplateId = 106;
    static constexpr int kPitch = 75;
    static constexpr int kStripWidth = 68;

    COrcaMixerPage();
    void ApplyModelLayout() override;

protected:
    std::vector<std::unique_ptr<CMixerChannel>> MakeStrips() override;
};

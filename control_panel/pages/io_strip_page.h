// CIoStripPage: the input and output pages' common frame: five strips on a 90-pixel pitch, 81
// pixels wide, and a model table saying which of them a model shows. Their slot count never
// reaches the scrolling one, so these pages never show the tab's scroll bar.
#pragma once

#include "pages/strip_page.h"

#include <cstdint>

class CIoStripPage : public CStripPage {
public:
    static constexpr UINT kTemplateId = 3003;
    static constexpr int kPitch = 90;
    static constexpr int kStripWidth = 81;
    static constexpr int kStrips = 5;

    CIoStripPage() : CStripPage(kTemplateId, kPitch, kStripWidth) {}
    void ApplyModelLayout() override;

protected:
    // The strips a model shows, left to right; empty for a model the page does not know.
    virtual std::span<const int> StripsFor(std::uint32_t modelCode) const = 0;
};

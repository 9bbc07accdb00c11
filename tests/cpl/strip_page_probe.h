#pragma once
// What a person sees of a strip page: which strips are shown, left to right, with their caption
// and x in the page, and what the tab's scroll bar offers.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pages/strip_page.h"
#include "strips/mixer_channel.h"

namespace cpl_test {

struct ShownStrip {
    std::string caption;
    int x;
    bool operator==(const ShownStrip&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownStrip& s) { return out << '"' << s.caption << "\" at " << s.x; }

// A strip's rectangle in its page's client coordinates.
inline CRect StripRect(CStripPage& page, int index)
{
    CRect r;
    page.Strip(index).GetWindowRect(&r);
    page.ScreenToClient(&r);
    return r;
}

inline std::vector<ShownStrip> ShownStrips(CStripPage& page)
{
    std::vector<ShownStrip> shown;
    for (int i = 0; i < page.StripCount(); ++i) {
        if (!(page.Strip(i).GetStyle() & WS_VISIBLE))
            continue;
        CString caption;
        page.Strip(i).GetWindowText(caption);
        shown.push_back({caption.str(), StripRect(page, i).left});
    }
    std::sort(shown.begin(), shown.end(), [](const ShownStrip& a, const ShownStrip& b) { return a.x < b.x; });
    return shown;
}

// The strips of a layout, side by side from x = 6 on the page's pitch.
inline std::vector<ShownStrip> SideBySide(const std::vector<std::string>& captions, int pitch, int scrolled = 0)
{
    std::vector<ShownStrip> strips;
    int x = 6 - pitch * scrolled;
    for (const std::string& caption : captions) {
        strips.push_back({caption, x});
        x += pitch;
    }
    return strips;
}

inline bool Shown(CWnd& wnd) { return (wnd.GetStyle() & WS_VISIBLE) != 0; }

}  // namespace cpl_test

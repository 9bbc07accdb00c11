/*
 * Builds the about page's box of version texts and link buttons and fills in the two version
 * numbers. Creation lays down fixed captions and leaves the values box empty; a later call with a
 * board's version record supplies its text. That call formats both versions, keeps them as strings
 * and copies them to the controls if the window exists, so the stored texts can be read without a
 * window.
 */
#include "driver_version.h"

#include "colours.h"
#include "string_ids.h"

namespace {

// The control panel's own version.
constexpr unsigned kPanelVersion[4] = {5, 10, 0, 5078};

constexpr COLORREF kFill = panel::kLightGrey;
constexpr COLORREF kInk = 0x303030;
constexpr COLORREF kLinkFace = panel::kMidGrey;
constexpr int kTextPixels = 13;

// Places inside the panel (433 x 70).
const CRect kLabelsRect(12, 16, 64, 50);
const CRect kValuesRect(64, 16, 220, 50);
const CRect kHeadingRect(236, 8, 420, 24);
// Link i starts at 236 + 64 * i, so the last of the three spans x 364 to 422, inside the 433-pixel
// panel, with 6 pixels between neighbours.
constexpr int kLinkTop = 32, kLinkHeight = 22, kLinkWidth = 58, kLinkPitch = 64, kFirstLinkX = 236;

struct Link {
    UINT id;
    UINT caption;
    UINT address;
    UINT tooltip;
};
constexpr Link kLinks[3] = {
    {CDriverVersion::kUpdatesId, IDS_UPDATES, IDS_UPDATES_ADDRESS, IDS_UPDATES_TOOLTIP},
    {CDriverVersion::kSupportId, IDS_SUPPORT, IDS_SUPPORT_ADDRESS, IDS_SUPPORT_TOOLTIP},
    {CDriverVersion::kFaqId, IDS_FAQ, IDS_FAQ_ADDRESS, IDS_FAQ_TOOLTIP},
};

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

void StyleText(CTextCtrl& text, COLORREF back, int weight) {
    text.SetBackColour(back);
    text.SetTextColour(kInk);
    text.SetFont(kTextPixels, weight);
    text.SetFormat(DT_LEFT | DT_TOP, false);
}

}  // namespace

BOOL CDriverVersion::Create(const RECT& rect, CWnd* parent, UINT id, COLORREF background) {
    if (!CLiveWindow::Create("", rect, parent, id)) return FALSE;
    SetColours(background, kFill, kInk);
    m_labelsText = LoadText(IDS_VERSION_LABELS);
    m_labels.Create(this, kLabelsRect, kLabelsId, m_labelsText);
    StyleText(m_labels, kFill, FW_BOLD);
    // Starts blank because the board is not known here; SetVersions has to run after Create for
    // the values to appear.
    m_values.Create(this, kValuesRect, kValuesId, "");
    StyleText(m_values, kFill, FW_NORMAL);
    m_heading.Create(this, kHeadingRect, kHeadingId, LoadText(IDS_WEB_LINKS));
    StyleText(m_heading, kFill, FW_BOLD);
    for (int i = 0; i < 3; ++i) {
        const Link& link = kLinks[i];
        const int x = kFirstLinkX + i * kLinkPitch;
        CButtonST& button = m_links[i];
        button.Create(LoadText(link.caption), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                      CRect(x, kLinkTop, x + kLinkWidth, kLinkTop + kLinkHeight), this, link.id);
        button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, kLinkFace, FALSE);
        button.SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, kLinkFace, FALSE);
        button.SetURL(LoadText(link.address));
        button.SetTooltipText(LoadText(link.tooltip));
        button.SetBtnCursor(true);
    }
    return TRUE;
}

CString CDriverVersion::PanelVersion() {
    CString s;
    s.Format("%u.%u.%u.%u", kPanelVersion[0], kPanelVersion[1], kPanelVersion[2], kPanelVersion[3]);
    return s;
}

// A model code of 0 means no board and wins over whatever the record holds. Otherwise 5, 10, 0,
// 5078 with firmware word 36 gives "5.10.0.5078x36", and with firmware word 0 the "x36" is left
// off.
CString CDriverVersion::DriverVersion(const DRIVER_VERSION_INFO& v, std::uint32_t modelCode) {
    if (modelCode == 0) return "N/A";
    CString s;
    if (v.firmware[0] != 0) s.Format("%u.%u.%u.%ux%u", v.major, v.minor, v.zero, v.build, v.firmware[0]);
    else s.Format("%u.%u.%u.%u", v.major, v.minor, v.zero, v.build);
    return s;
}

void CDriverVersion::SetVersions(const DRIVER_VERSION_INFO& versions, std::uint32_t modelCode) {
    m_panelText = PanelVersion();
    m_driverText = DriverVersion(versions, modelCode);
    m_labelsText = LoadText(IDS_VERSION_LABELS);
    // The strings above are already set, so a call before Create still updates what the accessors
    // return.
    if (!m_hWnd) return;
    m_labels.SetText(m_labelsText);
    CString values;
    // The line break puts the two values on separate lines of one control, in the same order as
    // the captions beside it.
    values.Format("%s\r\n%s", m_panelText.GetString(), m_driverText.GetString());
    m_values.SetText(values);
}

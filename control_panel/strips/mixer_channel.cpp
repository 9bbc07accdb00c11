/*
 * Builds and runs one mixer strip for a channel pair, with the StripBinding saying which data,
 * setters and meters it works on. UpdateFromData carries the main window's device record to the
 * controls; in the other direction a handler sends the user's change to the library and marks the
 * settings modified. Link, solo, mute and level clicks then refresh the record, because the next
 * mask is built from it. Create sets the colours and width before the controls are made and
 * placed, and updates that arrive on another thread are posted to the window's own.
 */
#include "mixer_channel.h"

#include "output_sources.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "colours.h"
#include "resource_ids.h"

#include <algorithm>
#include <cmath>

namespace {
// The strip's look (left to this product): the page colour around a rounded box, dark for most
// strips, light grey for the light scheme, whose meters use the light face on mid grey and show
// the clip square. The light fill is light enough (red 200 or more) for the controls' dark text.
constexpr COLORREF kPageColour = RGB(215, 215, 215);
constexpr COLORREF kDarkFill = panel::kDarkFrame;
constexpr COLORREF kLightFill = panel::kLightGrey;
constexpr COLORREF kLightMeterBack = RGB(181, 181, 181);
constexpr COLORREF kInkOnDark = panel::kLightGrey;
constexpr COLORREF kInkOnLight = 0x303030;
constexpr COLORREF kSoloColour = RGB(250, 250, 0);
constexpr COLORREF kMuteColour = RGB(254, 59, 11);
// COLORREF holds blue in the high byte, so this is red 0x6A, green 0xA5, blue 0xFF: a light blue.
constexpr COLORREF kLinkColour = 0xFFA56A;
constexpr COLORREF kButtonOff = 0xAEAEAE;
constexpr int kCaptionPixels = 11;
constexpr int kSourceCaptionPixels = 10;  // "output source" fits the caption's 60 pixels

// Where the controls sit in a strip `w` pixels wide.
constexpr int kBalanceTop = 23, kBalanceBottom = 69;
constexpr int kFaderTop = 74, kFaderBottom = 206;
constexpr int kMeterTop = 89, kMeterBottom = 196;
constexpr int kPanTop = 212, kPanBottom = 258;
// Top of the first button row: just under the pan knobs, which end at 258, or under the faders,
// which end at 206, when the strip has no pans.
constexpr int kRowsWithPan = 263, kRowsWithoutPan = 208;
constexpr int kButtonHeight = 12, kRowPitch = 14;
// Measured from the first row. Two rows end at 14 + 12 = 26, so the link fits at 32; three level
// rows start one pitch lower and end at 42 + 12 = 54, so it moves to 60.
constexpr int kLinkBelowRows = 32, kLinkBelowLevelRows = 60;
constexpr int kCaptionLeft = 22, kCaptionRight = 58, kCaptionTop = 222;
constexpr RECT kSourceCaptionRect = {12, 260, 72, 271};
// The closed selector; its list opens below it as tall as its items need.
constexpr RECT kSourceSelectorRect = {8, 276, 73, 294};

// The boards whose analog outputs only show their levels.
constexpr std::uint32_t kDisplayOnlyOutputs[] = {
    panel_model::kOrvikTarn, panel_model::kOrvikFord, panel_model::kOrvikTdif,    panel_model::kOrvikQLink,
    panel_model::kUnlisted2D, panel_model::kPellamMerlin, panel_model::kOstrelSaker,
};
// The boards whose analog inputs have level buttons.
constexpr std::uint32_t kInputsWithLevelButtons[] = {
    panel_model::kOrvikBrook, panel_model::kOrvikRill,     panel_model::kOrvikFell,
    panel_model::kVarnockKestrel, panel_model::kUnlisted2E,
};
constexpr int kDigitalPair = 8;  // b of the digital pair, which the model rule leaves alone

// N is deduced from the array, so a model can be added to either list without touching a count.
template <std::size_t N>
bool listed(const std::uint32_t (&models)[N], std::uint32_t model) {
    return std::find(std::begin(models), std::end(models), model) != std::end(models);
}

// hi is widened before the shift, since shifting a 32-bit value by 32 is undefined. Bit 42 of the
// result is bit 10 of hi.
std::uint64_t mask64(std::uint32_t lo, std::uint32_t hi) { return (std::uint64_t{hi} << 32) | lo; }
std::uint32_t low32(std::uint64_t m) { return static_cast<std::uint32_t>(m); }
std::uint32_t high32(std::uint64_t m) { return static_cast<std::uint32_t>(m >> 32); }

// Shown and enabled are set independently, so a control can be visible but greyed. The control's
// window must already exist.
void showIf(CWnd& w, bool shown, bool enabled) {
    w.ShowWindow(shown ? SW_SHOW : SW_HIDE);
    w.EnableWindow(enabled ? TRUE : FALSE);
}
}  // namespace

// The button and selector ids here must be the ones CreateControls passes to Create. Faders and
// knobs have no entries of their own: they all arrive through WM_VSCROLL and are told apart in
// OnVScroll.
BEGIN_MESSAGE_MAP(CMixerChannel, CLiveWindow)
    ON_MESSAGE(CMixerChannel::kUpdateFromDataMessage, OnUpdateFromDataMessage)
    ON_MESSAGE(CMixerChannel::kSampleRateMessage, OnSampleRateMessage)
    ON_WM_VSCROLL()
    ON_BN_CLICKED(CMixerChannel::kLinkId, OnLinkClicked)
    ON_BN_CLICKED(CMixerChannel::kSoloLeftId, OnSoloLeftClicked)
    ON_BN_CLICKED(CMixerChannel::kSoloRightId, OnSoloRightClicked)
    ON_BN_CLICKED(CMixerChannel::kMuteLeftId, OnMuteLeftClicked)
    ON_BN_CLICKED(CMixerChannel::kMuteRightId, OnMuteRightClicked)
    ON_BN_CLICKED(CMixerChannel::kLevelLeftFirstId, OnLevel0)
    ON_BN_CLICKED(CMixerChannel::kLevelLeftFirstId + 1, OnLevel1)
    ON_BN_CLICKED(CMixerChannel::kLevelLeftFirstId + 2, OnLevel2)
    ON_BN_CLICKED(CMixerChannel::kLevelRightFirstId, OnLevel4)
    ON_BN_CLICKED(CMixerChannel::kLevelRightFirstId + 1, OnLevel5)
    ON_BN_CLICKED(CMixerChannel::kLevelRightFirstId + 2, OnLevel6)
    ON_CBN_SELCHANGE(CMixerChannel::kSourceSelectorId, OnSelectorChanged)
END_MESSAGE_MAP()

CMixerChannel::CMixerChannel(COrcaDialog* main, UINT captionId, int b, const StripBinding& binding)
    : m_main(main), m_captionId(captionId), m_b(b), m_binding(binding), m_features(binding.features) {}

// Converts a level difference in dB to a knob position, positive when the right side is louder.
// The square root spreads small differences over more of the travel: 1 dB gives 16, 4 dB gives 32,
// 9 dB gives 48. OnBalanceMoved uses the inverse, so the two formulas must change together.
double CMixerChannel::BalanceOf(double left, double right) {
    const double d = right - left;
    const double v = 16 * std::sqrt(std::fabs(d));
    return d < 0 ? -v : v;
}

DEVICE_DATA& CMixerChannel::Data() const { return m_main->Data(); }
int CMixerChannel::Device() const { return m_main->CurrentDevice(); }
// Reads the device record, not the fader, so during a drag it can differ from what the control
// shows.
float CMixerChannel::Level(int side) const { return m_binding.levels(Data())[m_b + side]; }
// The pair's source is taken from its left channel, which is also the one OnSourceChanged sets.
std::uint16_t CMixerChannel::SourceCode() const { return Data().outputSource[m_b]; }
// Goes by the button, not the record, so a click counts at once. Before the button is created the
// answer is false.
bool CMixerChannel::Linked() const { return m_link.m_hWnd && m_link.GetCheck() == BST_CHECKED; }

// The main window and its data must be ready, as the record is read here. Returns FALSE, with no
// controls made, when the window cannot be created.
BOOL CMixerChannel::Create(const RECT& rect, CWnd* parent, UINT id) {
    CString caption;
    caption.LoadString(m_captionId);
    // The strip itself starts hidden as well: the page places and shows it.
    if (!CLiveWindow::Create(caption, rect, parent, id, 0)) return FALSE;
    // Place computes positions from this width, so it must be set before the SetSampleRate call
    // below.
    m_width = rect.right - rect.left;
    const bool light = m_features.lightStyle != 0;
    // Chosen before CreateControls, which copies both colours into the controls as it makes them.
    m_fill = light ? kLightFill : kDarkFill;
    m_ink = light ? kInkOnLight : kInkOnDark;
    SetColours(kPageColour, m_fill, m_ink);
    CreateControls();
    // Does the first placing and showing of the controls; until then they are hidden 1-pixel
    // windows.
    SetSampleRate(Data().sampleRate);
    return TRUE;
}

// Nothing gets WS_VISIBLE here. Layout decides what is shown from the feature flags, except the
// source selector and its caption, which UpdateFromData shows or hides.
void CMixerChannel::CreateControls() {
    const CRect none(0, 0, 1, 1);  // Place() puts every control where it belongs
    const bool light = m_features.lightStyle != 0;

    // Knobs report as vertical controls, like the faders.
    m_balance.Create(WS_CHILD | TBS_VERT, none, this, kBalanceId);
    m_pans[0].Create(WS_CHILD | TBS_VERT, none, this, kPanLeftId);
    m_pans[1].Create(WS_CHILD | TBS_VERT, none, this, kPanRightId);
    const UINT knobLabels[3] = {IDS_BAL, IDS_PAN_L, IDS_PAN_R};
    CLiveFaderCtrl* knobs[3] = {&m_balance, &m_pans[0], &m_pans[1]};
    for (int i = 0; i < 3; ++i) {
        knobs[i]->SetLabel(knobLabels[i]);
        knobs[i]->SetRange(-kPanLimit, kPanLimit);
        knobs[i]->SetValue(0, false);
        knobs[i]->SetBackColour(m_fill);
        knobs[i]->SetDataLock(&m_main->DataLock());
    }

    CString text;
    text.LoadString(IDS_LINK);
    m_link.Create(text, WS_CHILD | BS_AUTOCHECKBOX, none, this, kLinkId);
    for (int side = 0; side < 2; ++side) {
        CZipSliderCtl& fader = m_faders[side];
        // The left fader carries the scale's numbers between the two caps.
        fader.Create(WS_CHILD | (side == 0 ? TBS_LEFT : 0), none, this, side == 0 ? kFaderLeftId : kFaderRightId);
        fader.SetRange(kFaderRangeDb, 0);
        fader.SetMaximum(0);
        fader.SetBackColour(m_fill);
        fader.SetDataLock(&m_main->DataLock());
        text.LoadString(IDS_SOLO);
        m_solo[side].Create(text, WS_CHILD | BS_AUTOCHECKBOX, none, this, side == 0 ? kSoloLeftId : kSoloRightId);
        m_solo[side].SetColor(CButtonST::BTNST_COLOR_BK_IN, kSoloColour);
        text.LoadString(IDS_MUTE);
        m_mute[side].Create(text, WS_CHILD | BS_AUTOCHECKBOX, none, this, side == 0 ? kMuteLeftId : kMuteRightId);
        m_mute[side].SetColor(CButtonST::BTNST_COLOR_BK_IN, kMuteColour);
        // The ids run on from the side's first id, and the message map lists them one by one, so
        // another level button needs its own map entries too.
        for (int i = 0; i < kLevelButtons; ++i) {
            CButtonST& led = m_levelButtons[side][i];
            const UINT first = side == 0 ? kLevelLeftFirstId : kLevelRightFirstId;
            led.Create("", WS_CHILD | BS_AUTOCHECKBOX, none, this, first + i);
            led.SetCheckBitmaps(IDB_LED_ON, IDB_LED_OFF);
            led.SetFaceAtLeft(side == 0);  // the caption covers the rest of the wide left-hand button
            for (auto state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT, CButtonST::BTNST_COLOR_BK_FOCUS})
                led.SetColor(state, m_fill);
        }
        CPeakMeterCtrl& meter = m_meters[side];
        meter.Create(this, none, side == 0 ? kMeterLeftId : kMeterRightId, 0);
        meter.SetBitmap(light ? IDB_METER_LIGHT : IDB_METER_DARK);
        meter.SetBackColour(light ? kLightMeterBack : m_fill);
        meter.SetClipIndicator(light);
        meter.SetRange(kFaderRangeDb, 0);
        meter.Update(kMeterIdleDb);
    }
    // The captions go on after the buttons, so they lie above the wide left-hand buttons.
    const UINT captionIds[kLevelButtons] = {IDS_LEVEL_PLUS4, IDS_LEVEL_CON, IDS_LEVEL_MINUS10};
    for (int i = 0; i < kLevelButtons; ++i) {
        text.LoadString(captionIds[i]);
        CTextCtrl& caption = m_levelCaptions[i];
        caption.Create(this, none, kLevelCaptionFirstId + i, text, 0);
        caption.SetBackColour(m_fill);
        caption.SetTextColour(m_ink);
        caption.SetFont(kCaptionPixels, FW_NORMAL);
        caption.SetFormat(DT_CENTER | DT_SINGLELINE, true);
    }
    text.LoadString(IDS_OUTPUT_SOURCE);
    m_sourceCaption.Create(this, none, kSourceCaptionId, text, 0);
    m_sourceCaption.SetBackColour(m_fill);
    m_sourceCaption.SetTextColour(m_ink);
    m_sourceCaption.SetFont(kSourceCaptionPixels, FW_NORMAL);
    m_sourceCaption.SetFormat(DT_CENTER | DT_SINGLELINE, true);
    m_source.Create(WS_CHILD, none, this, kSourceSelectorId);
    // A placeholder until ApplyModel fills the list for the board's model.
    m_source.AddString("no sel");
}

// Positions hang on the strip's middle h, apart from the pan knobs, the level captions and the
// source controls. Hidden controls are placed too, so Layout can show them later without moving
// anything.
void CMixerChannel::Place() {
    const int w = m_width, h = w / 2;
    // A third of the width left over by two 30-pixel knobs, giving equal gaps at the left, between
    // them and at the right. At w = 90, e is 10 and the knobs span 10 to 40 and 50 to 80.
    const int e = (w - 60) * 2 / 6;
    const int t = m_features.showPan ? kRowsWithPan : kRowsWithoutPan;
    // FALSE moves the control without repainting it.
    auto put = [](CWnd& c, int l, int top, int r, int bottom) { c.MoveWindow(l, top, r - l, bottom - top, FALSE); };
    put(m_balance, h - 15, kBalanceTop, h + 15, kBalanceBottom);
    put(m_faders[0], h - 21, kFaderTop, h + 5, kFaderBottom);
    put(m_faders[1], h + 5, kFaderTop, h + 21, kFaderBottom);
    put(m_meters[0], h - 30, kMeterTop, h - 24, kMeterBottom);
    put(m_meters[1], h + 24, kMeterTop, h + 30, kMeterBottom);
    // The meters place their red -1 dB mark by their height.
    for (CPeakMeterCtrl& meter : m_meters) meter.SetRange(kFaderRangeDb, 0);
    put(m_pans[0], e, kPanTop, e + 30, kPanBottom);
    put(m_pans[1], w - e - 30, kPanTop, w - e, kPanBottom);
    put(m_solo[0], h - 30, t, h - 2, t + kButtonHeight);
    put(m_solo[1], h + 2, t, h + 30, t + kButtonHeight);
    put(m_mute[0], h - 30, t + kRowPitch, h - 2, t + kRowPitch + kButtonHeight);
    put(m_mute[1], h + 2, t + kRowPitch, h + 30, t + kRowPitch + kButtonHeight);
    for (int i = 0; i < kLevelButtons; ++i) {
        // Level buttons start one row below t. Without pans that is 208 + 14 = 222, the same as
        // kCaptionTop, which keeps each caption level with its button. The captions use fixed
        // numbers, so changing kRowsWithoutPan or kRowPitch means checking kCaptionTop as well.
        const int top = t + kRowPitch * (1 + i);
        put(m_levelButtons[0][i], h - 30, top, h - 2, top + kButtonHeight);
        put(m_levelButtons[1][i], h + 20, top, h + 30, top + kButtonHeight);
        const int captionTop = kCaptionTop + kRowPitch * i;
        put(m_levelCaptions[i], kCaptionLeft, captionTop, kCaptionRight, captionTop + kButtonHeight);
    }
    // On an output strip the link runs from 208 + 32 = 240 to 252, clear of the source caption at
    // 260.
    const int linkTop = t + (m_features.isAnalogInput ? kLinkBelowLevelRows : kLinkBelowRows);
    put(m_link, h - 14, linkTop, h + 14, linkTop + kButtonHeight);
    const RECT& c = kSourceCaptionRect;
    put(m_sourceCaption, c.left, c.top, c.right, c.bottom);
    const RECT& s = kSourceSelectorRect;
    put(m_source, s.left, s.top, s.right, s.bottom);
}

// Turns the flags into visible and enabled states. allDisabled greys the user's controls whatever
// their own flags say. A display-only strip loses its balance, solo, mute, link and fader caps but
// keeps its faders and meters. Run it again after any flag changes.
void CMixerChannel::Layout() {
    const StripFeatures& f = m_features;
    const bool all = f.allDisabled != 0, shown = f.displayOnly == 0;
    for (CLiveFaderCtrl& pan : m_pans) showIf(pan, f.showPan, !f.panDisabled && !all);
    showIf(m_balance, f.showBalance && shown, !f.balanceDisabled && !all);
    const bool levels = f.showFaders && !f.hideLevelButtons;
    for (auto& side : m_levelButtons)
        for (CButtonST& led : side) showIf(led, levels, !all);
    for (CTextCtrl& caption : m_levelCaptions) showIf(caption, levels, !all);
    for (int side = 0; side < 2; ++side) {
        showIf(m_solo[side], f.showSolo && shown, !f.soloDisabled && !all);
        showIf(m_mute[side], f.showMute && shown, !f.muteDisabled && !all);
        showIf(m_faders[side], f.showFaders, !f.fadersDisabled && !all);
        m_faders[side].ShowCap(shown);
        m_meters[side].ShowWindow(SW_SHOW);
    }
    showIf(m_link, f.showLink && shown, !f.linkDisabled && !all);
    m_sourceCaption.EnableWindow(TRUE);
}

// Compares the thread that created the window with the running one. m_hWnd must be valid, so
// callers test it first.
bool CMixerChannel::OnOwnThread() const {
    return ::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId();
}

LRESULT CMixerChannel::OnUpdateFromDataMessage(WPARAM, LPARAM) {
    UpdateFromData();
    return 0;
}

LRESULT CMixerChannel::OnSampleRateMessage(WPARAM rate, LPARAM) {
    SetSampleRate(static_cast<int>(rate));
    return 0;
}

// Handles a rate change by setting the meters back to idle, then placing and showing the controls
// again. A call from another thread posts the rate and returns, so the work may not be done yet
// when the caller goes on. Before Create it does nothing.
void CMixerChannel::SetSampleRate(int rate) {
    if (!m_hWnd) return;
    if (!OnOwnThread()) {
        PostMessage(kSampleRateMessage, static_cast<WPARAM>(rate));
        return;
    }
    for (CPeakMeterCtrl& meter : m_meters) meter.Reset(kMeterIdleDb);
    Place();
    Layout();
}

// Adjusts the feature flags to the board's model. It may run before Create: the flags are kept and
// the first layout uses them.
void CMixerChannel::ApplyModel() {
    const std::uint32_t model = m_main->ModelCode();
    StripFeatures& f = m_features;
    // The digital pair is left out of this rule and the next, so it keeps the flags its binding
    // gave it.
    if (f.isAnalogOutput && m_b != kDigitalPair) f.displayOnly = listed(kDisplayOnlyOutputs, model);
    if (f.isAnalogInput && m_b != kDigitalPair) f.hideLevelButtons = !listed(kInputsWithLevelButtons, model);
    // Other models have their pans enabled. On kOrvikLoch they are disabled, apart from the light
    // strip at b = 0, whose flag is left as it was.
    if (model != panel_model::kOrvikLoch) f.panDisabled = 0;
    else if (!f.lightStyle || m_b != 0) f.panDisabled = 1;
    if (!m_hWnd) return;
    FillSourceSelector();
    Layout();
}

// The mixer entry exists on one model and for two pairs only, so the same source can sit at
// different indexes: kIn12 is entry 1 without it and entry 2 with it. Hence SelectSource and
// OnSourceChanged go by text, not by index. The selection starts at the first entry, and the
// board's real source appears with the next UpdateFromData.
void CMixerChannel::FillSourceSelector() {
    using namespace output_source;
    m_source.ResetContent();
    m_source.AddString(TextOf(kSwReturn));
    if (m_main->ModelCode() == panel_model::kVarnockKestrel && (m_b == 0 || m_b == kDigitalPair))
        m_source.AddString(TextOf(kMixer));
    for (std::uint16_t code : {kIn12, kIn34, kAesIn, kAesInvertedIn}) m_source.AddString(TextOf(code));
    m_source.SetCurSel(0);
}

// Looks the code's text up in the list. A source this strip does not offer falls back to entry 0.
// An index that is already selected is not set again.
void CMixerChannel::SelectSource(std::uint16_t code) {
    const CString wanted = output_source::TextOf(code);
    int index = 0;
    CString item;
    for (int i = 0; i < m_source.GetCount(); ++i) {
        m_source.GetLBText(i, item);
        if (item == wanted) {
            index = i;
            break;
        }
    }
    if (m_source.GetCurSel() != index) m_source.SetCurSel(index);
}

// Refreshes are frequent and mostly change nothing, so state and colour are written only when they
// differ. The two colours are set as a pair, which is why comparing the first is enough.
void CMixerChannel::ShowCheck(CButtonST& button, bool checked, COLORREF onColour) {
    const int state = checked ? BST_CHECKED : BST_UNCHECKED;
    if (button.GetCheck() != state) button.SetCheck(state);
    // A checked button keeps its colour when the pointer is elsewhere.
    const COLORREF back = checked ? onColour : kButtonOff;
    if (button.GetColor(CButtonST::BTNST_COLOR_BK_OUT) != back) {
        button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, back, FALSE);
        button.SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, back);
    }
}

// Lights the button whose level matches, or none. Both sides lose their fraction toward zero
// before the comparison, so a reported 3.9 matches a button of 3 dB and small rounding in the
// driver's value does no harm.
void CMixerChannel::ShowLevelButtons(int side, float adcLevel) {
    const int whole = static_cast<int>(adcLevel);
    for (int i = 0; i < kLevelButtons; ++i) {
        CButtonST& led = m_levelButtons[side][i];
        const int state = whole == static_cast<int>(kLevelButtonDb[i]) ? BST_CHECKED : BST_UNCHECKED;
        if (led.GetCheck() != state) led.SetCheck(state);
    }
}

// Brings the controls into line with the record. From another thread it posts itself and reads the
// record only when the message is handled, so several posts in a row all show the latest data.
void CMixerChannel::UpdateFromData() {
    if (!m_hWnd) return;
    if (!OnOwnThread()) {
        PostMessage(kUpdateFromDataMessage);
        return;
    }
    const DEVICE_DATA& d = Data();
    for (int side = 0; side < 2; ++side) {
        const double level = Level(side);
        // Compared as slider positions, so a level that falls on the fader's present position
        // leaves the control alone.
        if (m_faders[side].PositionOf(level) != m_faders[side].GetPos()) m_faders[side].SetValue(level, false);
    }
    if (m_binding.pans)
        for (int side = 0; side < 2; ++side) m_pans[side].SetValue(-m_binding.pans(Data())[m_b + side], false);
    // Knob and record have opposite signs for pan, but balance is already in knob terms and is not
    // negated.
    m_balance.SetValue(BalanceOf(Level(0), Level(1)), false);

    // The left channel's bit stands for the pair. The conversion to bool tests all 64 bits, so
    // bits above 31 count.
    const bool linked = mask64(d.linkLo, d.linkHi) & LeftBit();
    ShowCheck(m_link, linked, kLinkColour);
    // Linked faders keep their distance inside the range whoever set the link (this panel, a
    // settings file or another program).
    if (linked) ApplyLinkLimits(Level(1) - Level(0));
    else ReleaseLinkLimits();
    // The mute buttons show the combined mask, the one in effect, while OnMuteClicked edits the
    // mute mask. A channel can therefore light as muted without its own mute bit being set.
    const std::uint64_t solo = mask64(d.soloLo, d.soloHi), muted = mask64(d.combinedMaskLo, d.combinedMaskHi);
    for (int side = 0; side < 2; ++side) {
        const std::uint64_t bit = side == 0 ? LeftBit() : RightBit();
        ShowCheck(m_solo[side], solo & bit, kSoloColour);
        ShowCheck(m_mute[side], muted & bit, kMuteColour);
        ShowLevelButtons(side, d.adcLevel[m_b + side]);
    }
    if (m_features.showSource) {
        m_sourceCaption.ShowWindow(SW_SHOW);
        m_source.ShowWindow(SW_SHOW);
        SelectSource(SourceCode());
    } else {
        m_sourceCaption.ShowWindow(SW_HIDE);
        m_source.ShowWindow(SW_HIDE);
    }
}

// The array must reach at least meterIndex + 1. A null array, or a call before the meters exist,
// is ignored.
void CMixerChannel::UpdateMeters(const float* meters) {
    if (!meters || !m_meters[0].m_hWnd || !m_meters[1].m_hWnd) return;
    m_meters[0].Update(meters[m_binding.meterIndex]);
    m_meters[1].Update(meters[m_binding.meterIndex + 1]);
}

// --- user changes ---------------------------------------------------------------------------

void CMixerChannel::OnVScroll(UINT code, UINT, CScrollBar* bar) {
    // A null bar means the message came from the window's own scroll bar, not a control.
    // SB_ENDSCROLL only marks the end of a movement whose values were already handled.
    if (!bar || code == SB_ENDSCROLL) return;
    const HWND from = bar->m_hWnd;
    if (from == m_faders[0].m_hWnd) OnFaderMoved(0);
    else if (from == m_faders[1].m_hWnd) OnFaderMoved(1);
    else if (from == m_balance.m_hWnd) OnBalanceMoved();
    else if (from == m_pans[0].m_hWnd) OnPanMoved(0);
    else if (from == m_pans[1].m_hWnd) OnPanMoved(1);
}

// Goes through the binding, so the same code sets DAC, ADC, mixer or software-return levels
// depending on the strip kind.
void CMixerChannel::SendLevels(double left, double right) {
    m_binding.setLevel(Device(), LibraryChannel(0), static_cast<float>(left));
    m_binding.setLevel(Device(), LibraryChannel(1), static_cast<float>(right));
}

// Sends a moved fader and, when linked or moved together, its partner. Both old levels come from
// the same record, so their difference holds even if the record lags behind the drag.
void CMixerChannel::OnFaderMoved(int side) {
    bool together = false;
    const double v = m_faders[side].GetValue(&together);
    m_main->SetModified(true);
    const int other = 1 - side;
    const double own0 = Level(side), other0 = Level(other);
    double levels[2];
    levels[side] = v;
    levels[other] = other0;
    if (Linked()) {
        // The partner moves by the same amount: from -12 and -20, moving the first to -10 puts the
        // other at -18. The clamp can shrink the distance: from -4 and -1, moving the first to -2
        // would need +1, so the partner stops at 0.
        levels[other] = std::clamp(v + other0 - own0, kOffDb, 0.0);
        m_faders[other].SetValue(levels[other], false);
        m_binding.setLevel(Device(), LibraryChannel(side), static_cast<float>(v));
        m_binding.setLevel(Device(), LibraryChannel(other), static_cast<float>(levels[other]));
        // The distance is recomputed from the levels just sent, as the clamp may have changed it.
        // Its fraction is dropped: -6.5 becomes -6.
        ApplyLinkLimits(std::trunc(levels[1] - levels[0]));
    } else if (together) {
        // Unlinked faders moved together take the same level, which removes any difference between
        // them.
        levels[other] = v;
        m_faders[other].SetValue(v, false);
        SendLevels(v, v);
    } else {
        m_binding.setLevel(Device(), LibraryChannel(side), static_cast<float>(v));
    }
    m_balance.SetValue(BalanceOf(levels[0], levels[1]), false);
}

// The louder fader stays and the other drops by (x / 16) squared dB. With x = 32 and the louder at
// -3, the left goes to -3 - 4 = -7; x = -32 lowers the right instead. At x = 0 both take the
// louder level.
void CMixerChannel::OnBalanceMoved() {
    const double x = m_balance.GetValue();
    const double top = std::max(m_faders[0].GetValue(), m_faders[1].GetValue());
    const double q = x / 16;
    const double low = std::max(top - q * q, kOffDb);
    const double left = x > 0 ? low : top, right = x < 0 ? low : top;
    m_faders[0].SetValue(left, false);
    m_faders[1].SetValue(right, false);
    SendLevels(left, right);
    m_main->SetModified(true);
    // Shows the balance actually reached. With the louder fader at -120 and x = 64 the other would
    // go to -136 but stops at -128, so the knob returns to about 45.
    m_balance.SetValue(BalanceOf(left, right), false);
    if (Linked()) ApplyLinkLimits(std::trunc(right - left));
}

void CMixerChannel::OnPanMoved(int side) {
    // Strips without pan have no setter, and calling a null one would crash.
    if (!m_binding.setPan) return;
    // Negated to match UpdateFromData: the record counts left as positive, the knob as negative.
    m_binding.setPan(Device(), LibraryChannel(side), static_cast<float>(-m_pans[side].GetValue()));
    m_main->SetModified(true);
}

// d = R - L. Each fader of a linked pair stops where the other would pass 0 dB or -128 dB.
void CMixerChannel::ApplyLinkLimits(double d) {
    // Example: d = -6 means the right is 6 dB lower. The right may rise to -6, where the left
    // reaches 0, and the left may fall to -128 + 6 = -122, where the right reaches -128.
    if (d < 0) {
        m_faders[1].SetMaximum(d);
        m_faders[0].SetMinimum(kOffDb - d);
    } else {
        m_faders[0].SetMaximum(-d);
        m_faders[1].SetMinimum(d + kOffDb);
    }
}

void CMixerChannel::ReleaseLinkLimits() {
    for (CZipSliderCtl& fader : m_faders) fader.SetMaximum(0);
}

void CMixerChannel::OnLinkClicked() {
    // An auto checkbox has already toggled when the click arrives, so this is the new state.
    const bool checked = m_link.GetCheck() == BST_CHECKED;
    const std::uint64_t both = LeftBit() | RightBit();
    // The library takes the mask for the whole board, so the change starts from the record's mask
    // to keep the other strips' links.
    std::uint64_t mask = mask64(Data().linkLo, Data().linkHi);
    if (checked) {
        mask |= both;
        ApplyLinkLimits(Level(1) - Level(0));
    } else {
        mask &= ~both;
        ReleaseLinkLimits();
    }
    depSetLink(Device(), low32(mask), high32(mask));
    m_main->SetModified(true);
    ShowCheck(m_link, checked, kLinkColour);
    // The next click builds on this mask: read back what the driver holds now.
    m_main->RefreshFromDevice();
}

// Changes this channel's solo bit, or both bits of a linked pair, inside the board-wide mask. The
// refresh at the end matters: without it the next click on any strip could start from the old mask
// and undo this one.
void CMixerChannel::OnSoloClicked(int side) {
    const bool checked = m_solo[side].GetCheck() == BST_CHECKED;
    const std::uint64_t bits = Linked() ? LeftBit() | RightBit() : side == 0 ? LeftBit() : RightBit();
    std::uint64_t mask = mask64(Data().soloLo, Data().soloHi);
    mask = checked ? mask | bits : mask & ~bits;
    depSetSolo(Device(), low32(mask), high32(mask));
    m_main->SetModified(true);
    m_main->RefreshFromDevice();
}

void CMixerChannel::OnMuteClicked(int side) {
    const bool checked = m_mute[side].GetCheck() == BST_CHECKED;
    const std::uint64_t bits = Linked() ? LeftBit() | RightBit() : side == 0 ? LeftBit() : RightBit();
    // Starts from the mute mask and not the combined mask shown on the button; otherwise mutes
    // that come from elsewhere would be written back as the user's own.
    std::uint64_t mask = mask64(Data().muteLo, Data().muteHi);
    mask = checked ? mask | bits : mask & ~bits;
    depSetMute(Device(), low32(mask), high32(mask));
    m_main->SetModified(true);
    m_main->RefreshFromDevice();
}

// Sets one channel's converter level and leaves the other side alone, linked or not.
void CMixerChannel::OnLevelClicked(int side, int index) {
    depSetADCLevel(Device(), LibraryChannel(side), kLevelButtonDb[index]);
    m_main->SetModified(true);
    // The three buttons act as one choice: a click on the lit one keeps it lit.
    ShowLevelButtons(side, kLevelButtonDb[index]);
    m_main->RefreshFromDevice();
}

// Translates the chosen text back to its code, undoing SelectSource. With nothing selected,
// GetCurSel returns a negative index and the software return is sent.
void CMixerChannel::OnSourceChanged() {
    const int selected = m_source.GetCurSel();
    std::uint16_t code = output_source::kSwReturn;
    if (selected >= 0) {
        CString text;
        m_source.GetLBText(selected, text);
        code = output_source::CodeOf(text);
    }
    // One call on the left channel covers the pair.
    depSetOutputSource(Device(), LibraryChannel(0), code);
    m_main->SetModified(true);
}

// CMixerChannel: one stereo channel strip of the mixer, input and output pages. It binds its
// faders, knobs, buttons, meters and source selector to one channel pair of the main window's
// device data, sends each user change to the board with one panel-library call, and repaints its
// controls from the device data after each refresh. The seven strip kinds (channel_classes.h)
// differ only in the StripBinding they hand to this class.
//
// Threads: everything runs on the window's thread except UpdateMeters (the meter thread; the
// meters take their levels from any thread). UpdateFromData and SetSampleRate are also reached
// from the library's notification thread through the main window's refresh: called there, they
// post themselves to the window's thread, so the controls are only ever changed on it. A fader or
// knob holds the main window's data lock from the mouse press that starts a drag to its release,
// so a refresh waits for the release before it reads the board and cannot move a control under
// the user's hand.
#pragma once

#include "strip_features.h"

#include "button_st.h"
#include "combo_st.h"
#include "live_fader_ctrl.h"
#include "live_window.h"
#include "peak_meter_ctrl.h"
#include "text_ctrl.h"
#include "zip_slider_ctl.h"

#include "kestrelpnl.h"

#include <cstdint>

class COrcaDialog;

// What a strip kind binds: where its pair lives in the device data, which library calls carry
// its changes, its bits in the solo, mute and link masks, its meters and its features.
struct StripBinding {
    using LevelSetter = DEP_ERR (*)(std::int32_t device, std::int32_t channel, float value);
    float* (*levels)(DEVICE_DATA&) = nullptr;  // the array holding the pair at [b], [b + 1]
    float* (*pans)(DEVICE_DATA&) = nullptr;    // likewise for the pans; null when the strip has none
    bool hasSource = false;                    // outputSource[b] is the pair's source
    LevelSetter setLevel = nullptr;
    LevelSetter setPan = nullptr;              // null when the strip has no pans
    int leftBit = 0;                           // the left channel's mask bit; the right one is the next
    int meterIndex = 0;                        // the left channel's meter; the right one is the next
    StripFeatures features;
};

class CMixerChannel : public CLiveWindow {
public:
    // Control ids of the strip's children (the ids its notifications come from).
    enum ControlId : UINT {
        kLinkId = 3,
        kFaderLeftId = 5,
        kFaderRightId = 6,
        kSoloLeftId = 9,
        kMuteLeftId = 10,
        kSoloRightId = 11,
        kMuteRightId = 12,
        kBalanceId = 29,
        kPanLeftId = 30,
        kPanRightId = 31,
        kSourceSelectorId = 37,
        kLevelLeftFirstId = 39,   // 39, 40, 41: 0, 6 and 12 dB for the left channel
        kLevelRightFirstId = 43,  // 43, 44, 45 for the right channel
        kMeterLeftId = 60,
        kMeterRightId = 61,
        kLevelCaptionFirstId = 62,  // 62, 63, 64
        kSourceCaptionId = 65,
    };
    static constexpr int kHeight = 317;
    static constexpr int kLevelButtons = 3;
    static constexpr float kLevelButtonDb[kLevelButtons] = {0.0f, 6.0f, 12.0f};
    static constexpr double kFaderRangeDb = -68;
    static constexpr double kOffDb = -128;    // a fader at its bottom; the floor of every level
    static constexpr double kMeterIdleDb = -144;
    static constexpr double kPanLimit = 127;
    // What another thread's UpdateFromData and SetSampleRate (WPARAM: the rate) post.
    static constexpr UINT kUpdateFromDataMessage = WM_APP + 0x50;
    static constexpr UINT kSampleRateMessage = WM_APP + 0x51;

    ~CMixerChannel() override = default;

    // Creates the strip window in `rect` (inside `parent`, child id `id`) with its caption and
    // all child controls hidden, then lays them out for the device data's current sample rate.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);

    // The model rule: which features the current board's model changes (display-only outputs,
    // level buttons of analog inputs, pans of one model), and the source selector's items for the
    // model. The controls are shown and greyed by the new features at once.
    void ApplyModel();

    // A source was chosen in the selector: the pair's output takes it.
    virtual void OnSourceChanged();
    // Lays the controls out again and empties both meters (the rate changes nothing else).
    // From another thread: done on the window's thread once it gets there.
    virtual void SetSampleRate(int rate);
    // Repaints every control from the main window's device data. From another thread: done on the
    // window's thread once it gets there, from the data as it is then.
    virtual void UpdateFromData();

    // Meter thread: meter L shows meters[m], meter R meters[m + 1] (DEP_METER_COUNT levels, dB).
    void UpdateMeters(const float* meters);

    // What the strip is bound to.
    int Channel() const { return m_b; }  // b: the first channel of the pair (0-based)
    const StripFeatures& Features() const { return m_features; }
    std::uint64_t LeftBit() const { return std::uint64_t{1} << m_binding.leftBit; }
    std::uint64_t RightBit() const { return std::uint64_t{1} << (m_binding.leftBit + 1); }
    int MeterIndex() const { return m_binding.meterIndex; }
    UINT CaptionId() const { return m_captionId; }

    // The child controls, for the pages and for tests (side 0 = left, 1 = right).
    CZipSliderCtl& Fader(int side) { return m_faders[side & 1]; }
    CLiveFaderCtrl& BalanceKnob() { return m_balance; }
    CLiveFaderCtrl& PanKnob(int side) { return m_pans[side & 1]; }
    CButtonST& LinkButton() { return m_link; }
    CButtonST& SoloButton(int side) { return m_solo[side & 1]; }
    CButtonST& MuteButton(int side) { return m_mute[side & 1]; }
    CButtonST& LevelButton(int side, int index) { return m_levelButtons[side & 1][index]; }
    CTextCtrl& LevelCaption(int index) { return m_levelCaptions[index]; }
    CPeakMeterCtrl& Meter(int side) { return m_meters[side & 1]; }
    CComboST& SourceSelector() { return m_source; }
    CTextCtrl& SourceCaption() { return m_sourceCaption; }

    // The balance knob's value for a pair of levels: 16 sqrt|R - L|, negative when R < L.
    static double BalanceOf(double left, double right);

protected:
    CMixerChannel(COrcaDialog* main, UINT captionId, int b, const StripBinding& binding);

    afx_msg LRESULT OnUpdateFromDataMessage(WPARAM, LPARAM);
    afx_msg LRESULT OnSampleRateMessage(WPARAM rate, LPARAM);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnLinkClicked();
    afx_msg void OnSoloLeftClicked() { OnSoloClicked(0); }
    afx_msg void OnSoloRightClicked() { OnSoloClicked(1); }
    afx_msg void OnMuteLeftClicked() { OnMuteClicked(0); }
    afx_msg void OnMuteRightClicked() { OnMuteClicked(1); }
    afx_msg void OnLevel0() { OnLevelClicked(0, 0); }
    afx_msg void OnLevel1() { OnLevelClicked(0, 1); }
    afx_msg void OnLevel2() { OnLevelClicked(0, 2); }
    afx_msg void OnLevel4() { OnLevelClicked(1, 0); }
    afx_msg void OnLevel5() { OnLevelClicked(1, 1); }
    afx_msg void OnLevel6() { OnLevelClicked(1, 2); }
    afx_msg void OnSelectorChanged() { OnSourceChanged(); }
    DECLARE_MESSAGE_MAP()

private:
    bool OnOwnThread() const;
    DEVICE_DATA& Data() const;
    int Device() const;
    float Level(int side) const;
    std::uint16_t SourceCode() const;
    std::int32_t LibraryChannel(int side) const { return m_b + 1 + side; }
    bool Linked() const;

    void CreateControls();
    void Place();
    void Layout();
    void FillSourceSelector();
    void SelectSource(std::uint16_t code);
    void ShowCheck(CButtonST& button, bool checked, COLORREF onColour);
    void ShowLevelButtons(int side, float adcLevel);

    void OnFaderMoved(int side);
    void OnBalanceMoved();
    void OnPanMoved(int side);
    void OnSoloClicked(int side);
    void OnMuteClicked(int side);
    void OnLevelClicked(int side, int index);
    void ApplyLinkLimits(double rightMinusLeft);
    void ReleaseLinkLimits();
    void SendLevels(double left, double right);

    COrcaDialog* m_main;
    UINT m_captionId;
    int m_b;
    StripBinding m_binding;
    StripFeatures m_features;
    int m_width = 0;
    COLORREF m_fill = 0;
    COLORREF m_ink = 0;

    CLiveFaderCtrl m_balance;
    CLiveFaderCtrl m_pans[2];
    CButtonST m_link;
    CZipSliderCtl m_faders[2];
    CButtonST m_solo[2];
    CButtonST m_mute[2];
    CButtonST m_levelButtons[2][kLevelButtons];
    CTextCtrl m_levelCaptions[kLevelButtons];
    CPeakMeterCtrl m_meters[2];
    CTextCtrl m_sourceCaption;
    CComboST m_source;
};

#pragma once
// Channel strip tests: the real main window on a booted machine, and strips of each kind created
// in a window of their own (so the pages' strips stay out of the way), bound to the main window's
// device data as a page binds them. A test drives the strip's controls as a person does and reads
// back what the board holds (depGetDeviceData) and what the controls show.

#include "cpl_fixture.h"

#include "kt_test/test_names.h"
#include "resource_ids.h"
#include "strips/channel_classes.h"

#include <memory>
#include <string>
#include <vector>

namespace cpl_test {

enum class StripKind { InputMixer, SwReturn, MixerOutput, Output, DigitalOutput, Input, DigitalInput };

inline const char* NameOf(StripKind kind)
{
    switch (kind) {
    case StripKind::InputMixer: return "InputMixer";
    case StripKind::SwReturn: return "SwReturn";
    case StripKind::MixerOutput: return "MixerOutput";
    case StripKind::Output: return "Output";
    case StripKind::DigitalOutput: return "DigitalOutput";
    case StripKind::Input: return "Input";
    case StripKind::DigitalInput: return "DigitalInput";
    }
    return "?";
}

inline std::unique_ptr<CMixerChannel> MakeStrip(StripKind kind, COrcaDialog* main, UINT caption, int b)
{
    switch (kind) {
    case StripKind::InputMixer: return std::make_unique<CInputMixerChannel>(main, caption, b);
    case StripKind::SwReturn: return std::make_unique<CSWReturnMixerChannel>(main, caption, b);
    case StripKind::MixerOutput: return std::make_unique<CMixerOutputChannel>(main, caption, b);
    case StripKind::Output: return std::make_unique<COutputChannel>(main, caption, b);
    case StripKind::DigitalOutput: return std::make_unique<CDigitalOutputChannel>(main, caption, b);
    case StripKind::Input: return std::make_unique<CInputChannel>(main, caption, b);
    case StripKind::DigitalInput: return std::make_unique<CDigitalInputChannel>(main, caption, b);
    }
    return nullptr;
}

// The width a page gives a strip: 68 pixels on the mixer page, 81 on the input and output pages.
inline int PageWidthOf(StripKind kind)
{
    return kind == StripKind::InputMixer || kind == StripKind::SwReturn || kind == StripKind::MixerOutput ? 68 : 81;
}

class StripTest : public CplTest {
protected:
    explicit StripTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards)) {}

    void SetUp() override
    {
        CplTest::SetUp();
        if (HasFatalFailure())
            return;
        // The board starts with every pair linked; the strips start from unlinked pairs.
        ASSERT_EQ(depSetLink(dialog().CurrentDevice(), 0, 0), DEP_ERR_NONE);
        // An open document, so that the strips' changes show in its modified flag.
        dialog().OpenDocument("strips");
        ASSERT_TRUE(host_.CreateEx(0, nullptr, "strips", WS_POPUP | WS_VISIBLE, 0, 0, 6 * 81, CMixerChannel::kHeight,
                                   nullptr, nullptr));
    }
    void TearDown() override
    {
        strips_.clear();
        if (host_.m_hWnd)
            host_.DestroyWindow();
        CplTest::TearDown();
    }

    // A strip as a page makes one: created, the model rule applied, laid out and filled from the
    // device data, and shown.
    CMixerChannel& AddStrip(StripKind kind, int b, UINT caption = IDS_IN_1_2)
    {
        const int x = next_;
        const int width = PageWidthOf(kind);
        next_ += width;
        strips_.push_back(MakeStrip(kind, &dialog(), caption, b));
        CMixerChannel& strip = *strips_.back();
        EXPECT_TRUE(strip.Create(CRect(x, 0, x + width, CMixerChannel::kHeight), &host_,
                                 100 + static_cast<UINT>(strips_.size())));
        strip.ApplyModel();
        strip.SetSampleRate(dialog().Data().sampleRate);
        strip.UpdateFromData();
        strip.ShowWindow(SW_SHOW);
        kt::win32ui::pump();
        return strip;
    }

    // What a page does after the main window's refresh.
    void Refresh()
    {
        dialog().RefreshFromDevice();
        for (auto& strip : strips_)
            strip->UpdateFromData();
        kt::win32ui::pump();
    }

    DEVICE_DATA Board()
    {
        DEVICE_DATA d{};
        EXPECT_EQ(depGetDeviceData(dialog().CurrentDevice(), &d), DEP_ERR_NONE);
        return d;
    }

    static bool Checked(CButton& button) { return button.GetCheck() == BST_CHECKED; }
    static bool Shown(CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }
    static bool Enabled(CWnd& w) { return w.IsWindowEnabled() != FALSE; }

    // A key pressed on a control, which takes the focus first (as a click or a tab would give it).
    static void Key(CWnd& w, Qt::Key key)
    {
        w.SetFocus();
        QTest::keyClick(widgetOf(w.m_hWnd), key);
        kt::win32ui::pump();
    }
    static std::vector<std::string> Items(CComboBox& combo)
    {
        std::vector<std::string> items;
        CString text;
        for (int i = 0; i < combo.GetCount(); ++i) {
            combo.GetLBText(i, text);
            items.emplace_back(text.GetString());
        }
        return items;
    }

    CWnd host_;
    std::vector<std::unique_ptr<CMixerChannel>> strips_;
    int next_ = 0;
};

}  // namespace cpl_test

// The input and output pages in the real main window: which strips each board model shows and
// where (a table over every model the machine can carry), and two changes made on their strips
// as a person makes them, checked at the driver.
#include "cpl_fixture.h"
#include "strip_page_probe.h"

#include "pages/orca_input_page.h"
#include "pages/orca_output_page.h"

#include <cctype>

namespace cpl_test {
namespace {

// Distance between the left edges of neighbouring strips: with strips 81 pixels wide it leaves a
// gap of 9.
constexpr int kPitch = 90;
constexpr int kInputTab = 1, kOutputTab = 2;

// One row of the table: a board and the strip captions expected on its two pages, from left to
// right.
struct ModelPages {
    BoardModel board;
    std::vector<std::string> inputs;   // empty: the page shows "No Kestrel found !"
    std::vector<std::string> outputs;  // likewise
};

const std::vector<std::string> kAllInputs = {"1/2 in", "3/4 in", "5/6 in", "7/8 in", "aes in"};
const std::vector<std::string> kFirstPairAndDigital = {"1/2 in", "aes in"};
const std::vector<std::string> kTwoPairs = {"1/2 in", "3/4 in"};
const std::vector<std::string> kTwoPairsAndDigital = {"1/2 in", "3/4 in", "aes in"};
const std::vector<std::string> kFourPairs = {"1/2 in", "3/4 in", "5/6 in", "7/8 in"};
const std::vector<std::string> kKestrelOutputs = {"1/2 out", "3/4 out", "aes out"};

// GoogleTest finds this by argument-dependent lookup and names the board in failure messages,
// instead of dumping the struct's bytes.
void PrintTo(const ModelPages& c, std::ostream* os) { *os << sim::boards::commandLineName(c.board); }

// The main window's input and output tabs hold these pages.
::testing::AssertionResult HasIoPages(COrcaDialog& dialog)
{
    if (!dynamic_cast<COrcaInputPage*>(dialog.Page(kInputTab)))
        return ::testing::AssertionFailure() << "tab " << kInputTab << " is not the input page";
    if (!dynamic_cast<COrcaOutputPage*>(dialog.Page(kOutputTab)))
        return ::testing::AssertionFailure() << "tab " << kOutputTab << " is not the output page";
    return ::testing::AssertionSuccess();
}

class IoPagesByModel : public CplTest, public ::testing::WithParamInterface<ModelPages> {
protected:
    // GetParam() is already usable here, because GoogleTest sets the parameter before it
    // constructs the fixture.
    IoPagesByModel() : CplTest({GetParam().board}) {}
    void SetUp() override
    {
        CplTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the body can use its page
        // casts without checking for null.
        ASSERT_TRUE(HasIoPages(dialog()));
    }
};

TEST_P(IoPagesByModel, ShowTheModelsStripsSideBySideOrOnlyTheMessage)
{
    const ModelPages& c = GetParam();
    auto* input = dynamic_cast<COrcaInputPage*>(dialog().Page(kInputTab));
    auto* output = dynamic_cast<COrcaOutputPage*>(dialog().Page(kOutputTab));
    selectTab(kInputTab);
    EXPECT_EQ(ShownStrips(*input), SideBySide(c.inputs, kPitch));
    // An empty list thus demands two things: no strips, and the message in their place.
    EXPECT_EQ(input->ShowsMessage(), c.inputs.empty());
    EXPECT_FALSE(Shown(dialog().Tab().ScrollBar()));
    selectTab(kOutputTab);
    EXPECT_EQ(ShownStrips(*output), SideBySide(c.outputs, kPitch));
    EXPECT_EQ(output->ShowsMessage(), c.outputs.empty());
    EXPECT_FALSE(Shown(dialog().Tab().ScrollBar()));
}

// Turns a board's command line name into a test name, for which GoogleTest wants letters and
// digits. Other characters are dropped and the next character is capitalised: "ab-c2" would give
// "AbC2". Names differing only in punctuation would collide, and the suite needs unique ones.
std::string CamelName(BoardModel model)
{
    std::string name;
    bool upper = true;
    for (char ch : sim::boards::commandLineName(model)) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            upper = true;
            continue;
        }
        // The cast to unsigned char matters, as toupper is undefined for negative values other
        // than EOF.
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return name;
}

// A new board model needs a row here to be covered. Only the Kestrel row lists outputs; the other
// rows expect the message on the output page.
INSTANTIATE_TEST_SUITE_P(
    Models, IoPagesByModel,
    ::testing::Values(ModelPages{BoardModel::Tarn, kAllInputs, {}}, ModelPages{BoardModel::TarnR2, kAllInputs, {}},
                      ModelPages{BoardModel::Ford, kFirstPairAndDigital, {}},
                      ModelPages{BoardModel::Brook, kTwoPairsAndDigital, {}},
                      ModelPages{BoardModel::BrookR2, kTwoPairsAndDigital, {}},
                      ModelPages{BoardModel::Rill, kTwoPairs, {}},
                      ModelPages{BoardModel::Mere, kFirstPairAndDigital, {}},
                      ModelPages{BoardModel::Tdif, kAllInputs, {}}, ModelPages{BoardModel::Qlink, kAllInputs, {}},
                      ModelPages{BoardModel::Weir, kAllInputs, {}}, ModelPages{BoardModel::Fell, kAllInputs, {}},
                      ModelPages{BoardModel::Loch, kFirstPairAndDigital, {}},
                      ModelPages{BoardModel::Merlin, kFourPairs, {}}, ModelPages{BoardModel::Saker, kFourPairs, {}},
                      ModelPages{BoardModel::Kestrel, kTwoPairsAndDigital, kKestrelOutputs}),
    [](const ::testing::TestParamInfo<ModelPages>& info) { return CamelName(info.param.board); });

class IoPagesOnAKestrel : public CplTest {
protected:
    void SetUp() override
    {
        CplTest::SetUp();
        ASSERT_TRUE(HasIoPages(dialog()));
    }
    // Dereferences the cast unchecked, relying on SetUp having verified the page types.
    COrcaInputPage& input() { return *dynamic_cast<COrcaInputPage*>(dialog().Page(kInputTab)); }
    COrcaOutputPage& output() { return *dynamic_cast<COrcaOutputPage*>(dialog().Page(kOutputTab)); }
    // Asks the driver anew on each call rather than reading the dialog's copy. A failed call marks
    // the test failed but does not stop it.
    DEVICE_DATA driverData()
    {
        DEVICE_DATA data{};
        EXPECT_EQ(depGetDeviceData(dialog().CurrentDevice(), &data), DEP_ERR_NONE);
        return data;
    }
};

TEST_F(IoPagesOnAKestrel, TheirStripsAreEightyOnePixelsWideAndTheGrabsShowThem)
{
    selectTab(kInputTab);
    EXPECT_EQ(StripRect(input(), 0), CRect(6, 5, 6 + 81, 5 + 317));
    saveGrab("input_kestrel");
    selectTab(kOutputTab);
    // Strip 4 is the third one shown, after "1/2 out" and "3/4 out", and hidden strips take no
    // room: 6 + 2 * 90 = 186.
    EXPECT_EQ(StripRect(output(), 4), CRect(186, 5, 186 + 81, 5 + 317));
    saveGrab("output_kestrel");
}

TEST_F(IoPagesOnAKestrel, AesInvInOnTheFirstOutputPairSendsSourceSevenForOutputOne)
{
    selectTab(kOutputTab);
    CMixerChannel& out12 = output().Strip(0);
    CComboST& selector = out12.SourceSelector();
    int item = -1;
    // Looks the entry up by its text, so the test does not depend on its position in the list.
    for (int i = 0; i < selector.GetCount(); ++i) {
        CString text;
        selector.GetLBText(i, text);
        if (text == "aes inv in")
            item = i;
    }
    // Must stop the test here, since SetCurSel(-1) would merely clear the selection.
    ASSERT_GE(item, 0) << "\"1/2 out\" offers no \"aes inv in\"";
    selector.SetCurSel(item);
    // SetCurSel sends no CBN_SELCHANGE, so the strip is sent the notification that a person's
    // choice would cause.
    out12.SendMessage(WM_COMMAND, MAKEWPARAM(CMixerChannel::kSourceSelectorId, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(selector.m_hWnd));
    kt::win32ui::pump();
    const DEVICE_DATA data = driverData();
    // Sources are indexed by single output from zero: entry 0 is output one, and entry 2 is the
    // first output of the "3/4 out" pair.
    EXPECT_EQ(data.outputSource[0], 7);
    EXPECT_EQ(data.outputSource[2], 0) << "the other pair keeps its source";
    // The dialog's own copy may catch up later than the driver, hence the pumping until it does.
    EXPECT_TRUE(pumpUntil([&] { return dialog().Data().outputSource[0] == 7; }));
}

TEST_F(IoPagesOnAKestrel, ConOnTheRightChannelOfTheSecondInputPairSendsSixDecibelsForChannelFour)
{
    selectTab(kInputTab);
    CMixerChannel& in34 = input().Strip(1);
    CButtonST& con = in34.LevelButton(1, 1);
    // Makes sure the button is visible before the click, as a person could not press a hidden one.
    ASSERT_TRUE(Shown(con));
    click(con.m_hWnd);
    const DEVICE_DATA data = driverData();
    // Levels are indexed by single channel from zero: the right side of strip 1 is 2 * 1 + 1 = 3,
    // which is channel four, and its left neighbour is 2.
    EXPECT_FLOAT_EQ(data.adcLevel[3], 6.0f);
    EXPECT_FLOAT_EQ(data.adcLevel[2], 0.0f) << "the left channel keeps its level";
    // The button's check mark is allowed time to follow, while the driver's value is expected
    // directly after the click.
    EXPECT_TRUE(pumpUntil([&] { return con.GetCheck() == BST_CHECKED; }));
}

}  // namespace
}  // namespace cpl_test

// The about page in the real main window: the version texts for the board found (or none), the
// three web links, and what the page looks like.
#include <string>

#include "cpl_fixture.h"
#include "pages/driver_version.h"
#include "pages/orca_about_page.h"
#include "panel_resources.h"
#include "resource_ids.h"
#include "string_ids.h"

namespace cpl_test {
namespace {

constexpr int kAboutPage = 4;  // the about page's place among the main window's pages

// Reads the text through the control's C++ object, which FromHandlePermanent finds for windows
// that have one attached. A missing window or another class ends as a null pointer in the cast,
// and the returned message then names the id in the failed comparison.
std::string TextOf(HWND panel, UINT id) {
    auto* text = dynamic_cast<CTextCtrl*>(CWnd::FromHandlePermanent(::GetDlgItem(panel, static_cast<int>(id))));
    return text ? text->GetText().str() : "(no text control " + std::to_string(id) + ")";
}

// A version record and the driver line it gives.
struct Versions {
    const char* name;
    DRIVER_VERSION_INFO record;
    // Zero stands for no board and gives "N/A" whatever the record holds; the cases use two other
    // values, and both show the version.
    std::uint32_t modelCode;
    const char* shown;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Versions& c, std::ostream* os) { *os << c.name; }

class DriverLineTest : public ::testing::TestWithParam<Versions> {};

TEST_P(DriverLineTest, ShowsFieldsZeroToThreeWithTheFirmwareWhenThereIsOne) {
    EXPECT_EQ(CDriverVersion::DriverVersion(GetParam().record, GetParam().modelCode), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DriverLineTest,
    ::testing::Values(Versions{"WithoutFirmware", {5, 1, 2, 300, {0, 0, 0}}, 0x12142C5B, "5.1.2.300"},
                      Versions{"WithFirmwareSeven", {5, 1, 2, 300, {7, 0, 0}}, 0x12142C5B, "5.1.2.300x7"},
                      Versions{"TheOtherFirmwareWordsAreNotShown", {5, 1, 2, 300, {0, 9, 9}}, 0x12142C5B, "5.1.2.300"},
                      Versions{"LargestValues", {4294967295u, 0, 0, 65535, {4294967295u, 0, 0}}, 1,
                               "4294967295.0.0.65535x4294967295"},
                      Versions{"NoBoardWhateverTheRecord", {5, 1, 2, 300, {7, 0, 0}}, 0, "N/A"}),
    [](const ::testing::TestParamInfo<Versions>& info) { return std::string(info.param.name); });

class AboutPageTest : public CplTest {
protected:
    explicit AboutPageTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards)) {}
    // Null when the page at that place is of another class, so the first test asserts it before
    // reading anything. versionPanel() dereferences the result unchecked.
    COrcaAboutPage* page() { return dynamic_cast<COrcaAboutPage*>(dialog().Page(kAboutPage)); }
    HWND versionPanel() { return page()->VersionPanel().m_hWnd; }
    // Clicks the tab captioned "about".
    void selectAboutTab() {
        // Searching by caption keeps the tests independent of the order of the tabs.
        HWND tab = control(IDC_PAGE_TAB);
        const int count = static_cast<int>(::SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[32] = {};
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            // Limits what the control may write into the buffer, terminating zero included.
            item.cchTextMax = sizeof text;
            ::SendMessageA(tab, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (std::string(text) == "about") {
                selectTab(i);
                ASSERT_TRUE(::IsWindowVisible(page()->m_hWnd));
                return;
            }
        }
        // FAIL returns from this helper alone: the calling test is marked as failed but runs on.
        FAIL() << "no tab captioned \"about\"";
    }
};

TEST_F(AboutPageTest, ShowsThePanelVersionAndTheVersionTheDriverReports) {
    ASSERT_NE(page(), nullptr);
    // The expected line is built from the driver's own answer, so this test holds no driver
    // version that would need updating.
    DRIVER_VERSION_INFO record{};
    ASSERT_EQ(depGetDriverAndFirmwareVersion(0, &record), DEP_ERR_NONE);
    char driver[64];
    std::snprintf(driver, sizeof driver, "%u.%u.%u.%u", record.major, record.minor, record.zero, record.build);
    // Checked first because a firmware word other than zero would add an "x" part that the
    // expected string lacks.
    ASSERT_EQ(record.firmware[0], 0u);  // the Kestrel has no firmware of its own
    EXPECT_EQ(TextOf(versionPanel(), CDriverVersion::kLabelsId), "panel: \r\ndriver: ");
    EXPECT_EQ(TextOf(versionPanel(), CDriverVersion::kValuesId), std::string("5.10.0.5078\r\n") + driver);
    EXPECT_EQ(TextOf(versionPanel(), CDriverVersion::kHeadingId), "web links");
    EXPECT_TRUE(page()->HasPicture());
}

// A link button: its caption, tooltip and the address it opens.
struct LinkCase {
    const char* name;
    UINT id;
    const char* caption;
    const char* address;
    const char* tooltip;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class AboutLinkTest : public AboutPageTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AboutLinkTest, OpensItsAddressThroughTheShell) {
    const LinkCase& c = GetParam();
    selectAboutTab();
    HWND button = ::GetDlgItem(versionPanel(), static_cast<int>(c.id));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(windowText(button), c.caption);
    auto* link = dynamic_cast<CButtonST*>(CWnd::FromHandlePermanent(button));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetTooltipText(), c.tooltip);
    // Drops earlier requests, so the count of one below belongs to this click.
    kt::win32ui::clearShellRequests();
    click(button);
    const auto requests = kt::win32ui::shellRequests();
    // Has to be an ASSERT, since the lines after it index the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, "open");
    EXPECT_EQ(requests[0].file, c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Links, AboutLinkTest,
    ::testing::Values(LinkCase{"Updates", CDriverVersion::kUpdatesId, "updates", "http://www.varnock.example/drivers/",
                               "Click here to visit the Driver Updates page on the Varnock website"},
                      LinkCase{"Support", CDriverVersion::kSupportId, "support", "http://www.varnock.example/support/",
                               "Click here to visit the Support page on the Varnock website"},
                      LinkCase{"Faq", CDriverVersion::kFaqId, "F.A.Q.", "http://www.varnock.example/faq/",
                               "Click here to visit the Frequently Asked Questions page on the Varnock website"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(AboutPageTest, DrawsThePictureAboveTheVersionsOnThePageColour) {
    selectAboutTab();
    saveGrab("about_page");
    const QImage image = kt::win32ui::grab(page()->m_hWnd);
    ASSERT_FALSE(image.isNull());
    // The picture and the versions panel both start at x = 10, so x = 5 shows bare page. The
    // picture starts at y = 10 and has 240 rows, which puts its last row at 10 + 239 = 249; y =
    // 254 falls in the gap before the panel, which starts at 259.
    EXPECT_EQ(pixelAt(image, 5, 5), RGB(215, 215, 215));     // the page, left of the picture
    EXPECT_EQ(pixelAt(image, 5, 300), RGB(215, 215, 215));   // the page, left of the versions
    EXPECT_NE(pixelAt(image, 226, 130), RGB(215, 215, 215));  // the picture's middle
    EXPECT_NE(pixelAt(image, 226, 10 + 239), RGB(215, 215, 215));  // its last row
    EXPECT_EQ(pixelAt(image, 226, 10 + 244), RGB(215, 215, 215));  // the gap below it
    // The versions panel: its light box around the texts.
    EXPECT_EQ(pixelAt(image, 10 + 220, 259 + 60), RGB(0xE6, 0xE6, 0xE6));
    // The page's "No Kestrel found !" line is never shown.
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(page()->m_hWnd, IDS_NO_KESTREL)));
}

// The program's picture replaced by bytes no decoder takes, for one test.
class AboutWithBrokenPictureTest : public AboutPageTest {
protected:
    AboutWithBrokenPictureTest() : AboutPageTest() {}
    // The replacement is registered before the base SetUp, so that it is already in place when the
    // main window and its pages are built. The array is static and stays valid after this method
    // returns.
    void SetUp() override {
        static const BYTE kNotAPicture[] = {0xFF, 0xD8, 0x00, 0x01, 0x02, 0x03};
        kt::win32ui::registerResource(GetModuleHandleA(nullptr), IDR_ABOUT_JPEG, "JPEG", kNotAPicture, sizeof kNotAPicture);
        AboutPageTest::SetUp();
    }
    void TearDown() override {
        // The window goes first, then the program's own resources are registered again; otherwise
        // later tests in the same process would still find the broken picture.
        AboutPageTest::TearDown();
        RegisterPanelResources();
    }
};

TEST_F(AboutWithBrokenPictureTest, APictureThatCannotBeLoadedIsLeftOutAndTheRestWorks) {
    selectAboutTab();
    EXPECT_FALSE(page()->HasPicture());
    const QImage image = kt::win32ui::grab(page()->m_hWnd);
    // The same point must differ from the page colour when the picture loads, so finding the page
    // colour here shows that nothing was drawn in its place.
    EXPECT_EQ(pixelAt(image, 226, 130), RGB(215, 215, 215));
    EXPECT_EQ(TextOf(versionPanel(), CDriverVersion::kLabelsId), "panel: \r\ndriver: ");
    kt::win32ui::clearShellRequests();
    click(::GetDlgItem(versionPanel(), CDriverVersion::kFaqId));
    EXPECT_EQ(kt::win32ui::shellRequests().size(), 1u);
}

class AboutWithoutBoardTest : public AboutPageTest {
protected:
    // An empty list sets the test up with no board at all.
    AboutWithoutBoardTest() : AboutPageTest({}) {}
};

TEST_F(AboutWithoutBoardTest, TheDriverLineReadsNotAvailableWhileThePanelLineStays) {
    // Model code 0 is the value for which the driver line becomes "N/A", so this confirms the
    // precondition before the text is compared.
    ASSERT_EQ(dialog().ModelCode(), 0u);
    EXPECT_EQ(TextOf(versionPanel(), CDriverVersion::kValuesId), "5.10.0.5078\r\nN/A");
    selectAboutTab();
    saveGrab("about_page_without_board");
}

}  // namespace
}  // namespace cpl_test

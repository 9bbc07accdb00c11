// The main window: construction (library opened, callback registered), creation of the tab,
// pages, settings panel and device selector, the device switch, the refresh after a library
// notification, the meter thread and the document state per board.
#include "orca_dialog.h"

#include <gdiplus.h>
#include <ksmedia.h>

#include "app/model_codes.h"
#include "pages/orca_about_page.h"
#include "pages/orca_hardware_page.h"
#include "pages/orca_input_page.h"
#include "pages/orca_mixer_page.h"
#include "pages/orca_output_page.h"
#include "pages/orca_page.h"
#include "panel_resources.h"
#include "colours.h"
#include "resource_ids.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Where the controls go, in client coordinates of the window at its reference size.
const CRect kTabRect(1, 5, 466, 379);
const CRect kSettingsPanelRect(473, 26, 581, 90);
constexpr int kSettingsPanelWidth = 108;
constexpr int kSettingsPanelHeight = 50;
constexpr int kSelectorButtonLeft = 483, kSelectorButtonRight = 503;
constexpr int kSelectorLabelLeft = 503, kSelectorLabelRight = 601;
constexpr int kSelectorTops[COrcaDialog::kMaxDevices] = {144, 168, 192, 216};
constexpr int kSelectorButtonHeight = 20;
constexpr int kSelectorLabelOffset = -1;  // labels sit one pixel above their button
constexpr int kSelectorLabelHeight = 12;
const CRect kWebButtonRect(496, 282, 576, 382);
const CRect kHeadingRect(486, 113, 571, 125);
constexpr int kLabelFontPixels = 13;
constexpr int kHeadingFontPixels = 11;

constexpr UINT kSelectorIds[COrcaDialog::kMaxDevices] = {IDC_SELECT_DEVICE_1, IDC_SELECT_DEVICE_2,
                                                         IDC_SELECT_DEVICE_3, IDC_SELECT_DEVICE_4};
constexpr UINT kSelectorTooltips[COrcaDialog::kMaxDevices] = {IDS_SELECT_DEVICE_1, IDS_SELECT_DEVICE_2,
                                                              IDS_SELECT_DEVICE_3, IDS_SELECT_DEVICE_4};
constexpr UINT kSelectorLabels[COrcaDialog::kMaxDevices] = {IDS_DEVICE_LABEL_1, IDS_DEVICE_LABEL_2,
                                                            IDS_DEVICE_LABEL_3, IDS_DEVICE_LABEL_4};
constexpr UINT kTabCaptions[COrcaDialog::kPageCount] = {IDS_TAB_MIXER, IDS_TAB_INPUT, IDS_TAB_OUTPUT,
                                                        IDS_TAB_HARDWARE, IDS_TAB_ABOUT};
// Tab positions. The first three pages have strips: they show meters and follow the sample rate.
constexpr int kStripPages = 3;
constexpr size_t kMixerPage = 0, kInputPage = 1, kOutputPage = 2;
constexpr size_t kHardwarePage = 3;
constexpr size_t kAboutPage = 4;

constexpr char kKestrelName[] = "Kestrel";  // the selector's name of a Kestrel board
constexpr int kReferenceWidth = 588;  // the window at creation, before the size limits apply
constexpr int kReferenceHeight = 476;
constexpr int kGrowthStep = 75;  // one mixer strip
constexpr int kMinTrackWidth = 595, kMaxTrackWidth = 972, kTrackHeight = 418;
constexpr int kMaximizedLeft = 5, kMaximizedTop = 150;

constexpr COLORREF kWindowBackground = RGB(54, 54, 46);
constexpr DWORD kMeterIntervalMs = 25;
constexpr DWORD kMeterStopWaitMs = 500;

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// Waits for the meter thread to end, answering the messages sent to this thread meanwhile: the
// meter thread may be waiting for this thread to repaint a meter. Gives up after `ms` in which
// the thread neither ended nor sent anything.
bool WaitForMeterThread(HANDLE thread, DWORD ms) {
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, ms, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1) return woken == WAIT_OBJECT_0;
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(COrcaDialog, CDialog)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DROPFILES()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_SELECT_DEVICE_1, OnSelectDevice1)
    ON_BN_CLICKED(IDC_SELECT_DEVICE_2, OnSelectDevice2)
    ON_BN_CLICKED(IDC_SELECT_DEVICE_3, OnSelectDevice3)
    ON_BN_CLICKED(IDC_SELECT_DEVICE_4, OnSelectDevice4)
END_MESSAGE_MAP()

// ---- registered messages ----------------------------------------------------------------------

namespace {
struct RegisteredMessages {
    UINT close = RegisterWindowMessageA("CloseControlPanel");
    UINT showLastActive = RegisterWindowMessageA("ShowLastActive");
    UINT showMeterPanel = RegisterWindowMessageA("ShowMeterPanel");
    UINT showControlPanel = RegisterWindowMessageA("ShowControlPanel");
};
const RegisteredMessages& registered() {
    static const RegisteredMessages messages;
    return messages;
}
}  // namespace

void COrcaDialog::RegisterMessages() { (void)registered(); }
UINT COrcaDialog::CloseControlPanelMessage() { return registered().close; }
UINT COrcaDialog::ShowLastActiveMessage() { return registered().showLastActive; }
UINT COrcaDialog::ShowMeterPanelMessage() { return registered().showMeterPanel; }
UINT COrcaDialog::ShowControlPanelMessage() { return registered().showControlPanel; }

// ---- construction -----------------------------------------------------------------------------

COrcaDialog::COrcaDialog() : CDialog(kTemplateId) {
    Gdiplus::GdiplusStartupInput input;  // version 1, background thread not suppressed
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
    depOpenDevices();
    depRegisterCallback(&COrcaDialog::LibraryCallback, this);
    m_currentDevice = 0;
    depGetDeviceInfo(0, &m_hardware);
}

COrcaDialog::~COrcaDialog() {
    if (m_hWnd) DestroyWindow();
    StopMeterThread();
    // A notification already under way may still be in the callback: it ends before the
    // library closes (the close waits for the notification thread).
    depUnregisterCallback(&COrcaDialog::LibraryCallback);
    depCloseDevices();
    for (auto& page : m_pages) page.reset();
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

// ---- the operations the pages use ------------------------------------------------------------

int COrcaDialog::CurrentDevice() const { return m_currentDevice; }
DEVICE_DATA& COrcaDialog::Data() { return m_data; }
std::uint32_t COrcaDialog::ModelCode() const { return m_hardware.modelCode; }
const DRIVER_VERSION_INFO& COrcaDialog::Versions() const { return m_versions; }
const float* COrcaDialog::Meters() const { return m_meters; }
CMutex& COrcaDialog::DataLock() { return m_dataLock; }
CEnTabCtrl& COrcaDialog::Tab() { return m_tab; }
CRotaryPanel& COrcaDialog::SettingsPanel() { return m_settingsPanel; }
int COrcaDialog::DeviceCount() const { return m_deviceCount; }
COrcaPage* COrcaDialog::Page(int index) const {
    return index >= 0 && index < kPageCount ? m_pages[static_cast<size_t>(index)].get() : nullptr;
}

CString COrcaDialog::SelectorLabel(int device) const {
    if (device < 0 || device >= kMaxDevices) return CString();
    return m_labelTexts[device];
}

// The title and the save button follow the flag at once: the refresh that a control's change
// brings through the library may already have run before the control marks the document.
void COrcaDialog::SetModified(bool modified) {
    bool& flag = m_documents[static_cast<size_t>(m_currentDevice)].modified;
    if (flag == modified) return;
    flag = modified;
    UpdateTitle();
    if (m_settingsPanel.m_hWnd) m_settingsPanel.UpdateButtons();
}
bool COrcaDialog::HasDocument() const { return m_documents[static_cast<size_t>(m_currentDevice)].open; }
bool COrcaDialog::IsModified() const { return m_documents[static_cast<size_t>(m_currentDevice)].modified; }
CString COrcaDialog::DocumentName() const { return m_documents[static_cast<size_t>(m_currentDevice)].name; }

void COrcaDialog::OpenDocument(const CString& name) {
    Document& document = m_documents[static_cast<size_t>(m_currentDevice)];
    document.name = name;
    document.open = true;
    document.modified = false;
    RefreshFromDevice();
}

void COrcaDialog::CloseDocument() {
    Document& document = m_documents[static_cast<size_t>(m_currentDevice)];
    document.name.Empty();
    document.open = false;
    document.modified = false;
    RefreshFromDevice();
}

void COrcaDialog::SetCommandLine(const CString& commandLine) { m_commandLine = commandLine; }

// ---- window creation --------------------------------------------------------------------------

void COrcaDialog::CreatePages() {
    // The pages in tab order; each gets its window in OnInitDialog.
    m_pages[kMixerPage] = std::make_unique<COrcaMixerPage>();
    m_pages[kInputPage] = std::make_unique<COrcaInputPage>();
    m_pages[kOutputPage] = std::make_unique<COrcaOutputPage>();
    m_pages[kHardwarePage] = std::make_unique<COrcaHardwarePage>();
    m_pages[kAboutPage] = std::make_unique<COrcaAboutPage>();
}

BOOL COrcaDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    RegisterMessages();
    // The template's frame: minimize and maximize boxes, files accepted by drag and drop.
    ModifyStyle(0, WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_ACCEPTFILES);
    CRect window;
    GetWindowRect(&window);
    m_reference = CRect(window.left, window.top, window.left + kReferenceWidth, window.top + kReferenceHeight);
    // The template's size; the track limits of WM_GETMINMAXINFO apply.
    SetWindowPos(nullptr, 0, 0, kReferenceWidth, kReferenceHeight, SWP_NOMOVE | SWP_NOZORDER);

    CreatePages();
    m_tab.Create(WS_CHILD | WS_VISIBLE, kTabRect, this, IDC_PAGE_TAB);
    m_settingsPanel.Attach(this);
    m_settingsPanel.Create(LoadText(IDS_SETTINGS), kSettingsPanelRect, this, IDC_SETTINGS_PANEL);
    CreateSelector();

    for (int i = 0; i < kPageCount; ++i) {
        COrcaPage* page = Page(i);
        if (!page) continue;
        // The page is handed the main window before its window exists: its creation builds
        // strips and panels that call back into it.
        page->Attach(this);
        page->Create(page->TemplateId(), &m_tab);
    }
    RegisterTabPages();

    m_icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_PANEL));
    SetIcon(m_icon, FALSE);
    SetIcon(m_icon, TRUE);
    SetWindowText(LoadText(IDS_PANEL_TITLE));

    RememberLayout();
    RegisterForDeviceNotifications();
    m_settingsPanel.CreateButtons();

    SelectDevice();
    RefreshFromDevice();
    UpdateMeters();

    m_sizingEnabled = true;
    RestoreLayout();
    StartMeterThread();
    // A file named on the command line is opened; "/c" (the control panel applet's start) opens
    // nothing.
    if (!m_commandLine.IsEmpty() && m_commandLine.Left(2) != "/c") OpenSettingsFile(m_commandLine);
    return TRUE;
}

void COrcaDialog::CreateSelector() {
    for (int n = 0; n < kMaxDevices; ++n) {
        const CRect button(kSelectorButtonLeft, kSelectorTops[n], kSelectorButtonRight,
                           kSelectorTops[n] + kSelectorButtonHeight);
        m_selectButtons[n].Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, button, this, kSelectorIds[n]);
        m_selectButtons[n].SetCheckBox(true);
        m_selectButtons[n].SetCheckBitmaps(IDB_LED_ON, IDB_LED_OFF);
        m_selectButtons[n].SetTooltipText(LoadText(kSelectorTooltips[n]));
        m_labelTexts[n] = LoadText(kSelectorLabels[n]);
        const int top = kSelectorTops[n] + kSelectorLabelOffset;
        m_selectLabels[n].Create(this, CRect(kSelectorLabelLeft, top, kSelectorLabelRight, top + kSelectorLabelHeight),
                                 IDC_DEVICE_LABEL_1 + static_cast<UINT>(n), m_labelTexts[n]);
        m_selectLabels[n].SetFont(kLabelFontPixels);
        m_selectLabels[n].SetBackColour(kWindowBackground);
        m_selectLabels[n].SetTextColour(panel::kButtonGrey);
    }
    m_selectHeading.Create(this, kHeadingRect, 0, LoadText(IDS_SELECT_PCI_CARD));
    m_selectHeading.SetFont(kHeadingFontPixels, FW_NORMAL);
    m_selectHeading.SetBackColour(kWindowBackground);
    m_selectHeading.SetTextColour(panel::kButtonGrey);

    m_webButton.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, kWebButtonRect, this, IDC_WEB_BUTTON);
    m_webButton.SetBitmaps(IDB_WEB_LINK);
    m_webButton.SetTooltipText(LoadText(IDS_WEB_TOOLTIP));
    m_webButton.SetURL(LoadText(IDS_WEB_ADDRESS));
    m_webButton.SetBtnCursor(true);
}

void COrcaDialog::RegisterTabPages() {
    const int selected = m_tab.GetCurSel();
    m_tab.RemoveAllPages();
    for (int i = 0; i < kPageCount; ++i)
        if (COrcaPage* page = Page(i)) m_tab.AddPage(LoadText(kTabCaptions[i]), page);
    if (selected >= 0 && selected < m_tab.GetItemCount()) m_tab.SelectPage(selected);
}

// ---- the device switch and the refresh --------------------------------------------------------

void COrcaDialog::SelectDevice() {
    m_deviceCount = depGetNumDevices();
    m_hardware.modelCode = panel_model::kNone;
    if (m_currentDevice >= m_deviceCount) m_currentDevice = 0;
    depGetDeviceInfo(m_currentDevice, &m_hardware);
    depGetDriverAndFirmwareVersion(m_currentDevice, &m_versions);

    const CString format = LoadText(IDS_SELECTOR_FORMAT);
    for (int n = std::min(m_deviceCount, kMaxDevices) - 1; n >= 0; --n) {
        HWDETAILSTRUCT info{};
        depGetDeviceInfo(n, &info);
        m_selectButtons[n].SetCheckBitmaps(IDB_LED_ON, IDB_LED_OFF);
        const bool kestrel = info.modelCode == panel_model::kVarnockKestrel;
        CString tip;
        tip.Format(format, LoadText(kSelectorTooltips[n]).GetString(),
                   kestrel ? kKestrelName : LoadText(IDS_UNKNOWN_DEVICE).GetString());
        m_selectButtons[n].SetTooltipText(tip);
        if (kestrel) {
            m_labelTexts[n] = kKestrelName;
            m_selectLabels[n].SetText(m_labelTexts[n]);
        }
    }
    for (int n = 0; n < kMaxDevices; ++n) {
        const bool shown = n < m_deviceCount;
        m_selectButtons[n].ShowWindow(shown ? SW_SHOW : SW_HIDE);
        m_selectLabels[n].ShowWindow(shown ? SW_SHOW : SW_HIDE);
        SetSelectorChecked(n, n == m_currentDevice);
    }

    RegisterTabPages();
    ShowSettingsPanel();

    depGetDeviceData(m_currentDevice, &m_data);
    for (int i = 0; i < kPageCount; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->ApplyModelLayout();
    for (int i = 0; i < kStripPages; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->SetSampleRate(m_data.sampleRate);

    RefreshFromDevice();
    m_settingsPanel.Invalidate();
    RepaintStrips();
    Invalidate();
    depGetMeterLevels(m_currentDevice, m_meters);
}

void COrcaDialog::RefreshFromDevice() {
    {
        CSingleLock lock(&m_dataLock, TRUE);
        depGetDeviceData(m_currentDevice, &m_data);
    }
    UpdateTitle();
    for (int i = 0; i < kPageCount; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->UpdateFromData();
    if (m_settingsPanel.m_hWnd) m_settingsPanel.UpdateButtons();
}

void COrcaDialog::ShowSettingsPanel() {
    m_settingsPanel.ShowWindow(SW_SHOW);
    m_settingsPanel.SetWindowPos(nullptr, 0, 0, kSettingsPanelWidth, kSettingsPanelHeight, SWP_NOMOVE | SWP_NOZORDER);
}

void COrcaDialog::UpdateTitle() {
    CString title = LoadText(IDS_PANEL_TITLE);
    const Document& document = m_documents[static_cast<size_t>(m_currentDevice)];
    if (document.open && !document.name.IsEmpty()) {
        title += " - " + document.name;
        if (document.modified) title += " *";
    }
    if (!m_hWnd) return;
    // From the library's notification thread the title is worked out again on the window's own
    // thread: a text made here could land after a newer one the window set meanwhile.
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        PostMessage(kUpdateTitleMessage);
        return;
    }
    SetWindowText(title);
}

void COrcaDialog::UpdateAllControls() {
    for (int i = 0; i < kStripPages; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->ApplyModelLayout();
}

void COrcaDialog::RepaintStrips() {
    for (int i = 0; i < kStripPages; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->RepaintStrips();
}

void COrcaDialog::SetSelectorChecked(int n, bool checked) {
    m_selectButtons[n].SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
    m_selectButtons[n].Invalidate();
}

void COrcaDialog::OnSelectorButton(int n) {
    if (m_deviceCount <= n) {
        // A button without a board acts as the first one; with no board at all nothing happens
        // (the click's own check is taken back).
        SetSelectorChecked(n, false);
        if (m_deviceCount == 0) return;
        n = 0;
    }
    for (int i = 0; i < kMaxDevices; ++i) SetSelectorChecked(i, i == n);
    if (n != m_currentDevice) {
        m_currentDevice = n;
        SelectDevice();
    }
}

// ---- library notifications and meters ---------------------------------------------------------

DEP_ERR COrcaDialog::LibraryCallback(void* context) {
    auto* self = static_cast<COrcaDialog*>(context);
    if (!self) return DEP_ERR_NONE;
    self->m_callbacksRunning.fetch_add(1);
    if (self->m_acceptCallbacks.load()) {
        self->RefreshFromDevice();
        const int rate = self->m_data.sampleRate;
        if (rate != self->m_lastSampleRate.load()) {
            for (int i = 0; i < kStripPages; ++i)
                if (COrcaPage* page = self->Page(i); page && page->IsCreated()) page->SetSampleRate(rate);
            self->m_lastSampleRate = rate;
        }
    }
    self->m_callbacksRunning.fetch_sub(1);
    return DEP_ERR_NONE;
}

void COrcaDialog::UpdateMeters() {
    depGetMeterLevels(m_currentDevice, m_meters);
    for (int i = 0; i < kStripPages; ++i)
        if (COrcaPage* page = Page(i); page && page->IsCreated()) page->UpdateMeters(m_meters);
}

DWORD WINAPI COrcaDialog::MeterThreadMain(LPVOID context) {
    auto* self = static_cast<COrcaDialog*>(context);
    SetThreadPriority(self->m_meterThread, THREAD_PRIORITY_LOWEST);
    do {
        self->UpdateMeters();
        Sleep(kMeterIntervalMs);
    } while (self->m_meterRun.load() != 0);
    return 0;
}

void COrcaDialog::StartMeterThread() {
    if (m_meterThread) return;
    m_meterRun = 1;
    m_meterThread = CreateThread(nullptr, 0, &COrcaDialog::MeterThreadMain, this, 0, nullptr);
}

void COrcaDialog::StopMeterThread() {
    if (!m_meterThread) return;
    m_meterRun = 0;
    if (!WaitForMeterThread(m_meterThread, kMeterStopWaitMs)) {
        // The thread may be waiting for this thread to repaint a meter: keep answering until it
        // has ended, so no meter update reaches a window that is gone.
        MSG msg;
        while (WaitForSingleObject(m_meterThread, 1) == WAIT_TIMEOUT) PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    CloseHandle(m_meterThread);
    m_meterThread = nullptr;
}

void COrcaDialog::OnTimer(UINT_PTR) { UpdateMeters(); }

// ---- closing ----------------------------------------------------------------------------------

void COrcaDialog::OnClose() {
    m_meterRun = 0;
    if (m_meterThread && WaitForMeterThread(m_meterThread, kMeterStopWaitMs)) StopMeterThread();
    SaveLayout();
    const int shown = m_currentDevice;
    if (!RunClosingQuestions()) {
        // Cancelled: the window stays open with the board whose question was cancelled, shown
        // as selected, and its meters move again.
        if (m_currentDevice != shown) SelectDevice();
        StopMeterThread();
        StartMeterThread();
        return;
    }
    CDialog::OnClose();
}

bool COrcaDialog::RunClosingQuestions() {
    for (int i = 0; i < std::min(m_deviceCount, kMaxDevices); ++i) {
        m_currentDevice = i;
        const Document& document = m_documents[static_cast<size_t>(i)];
        if (document.open && document.modified && m_settingsPanel.AskSaveBeforeQuit() == IDCANCEL) return false;
    }
    return true;
}

void COrcaDialog::OnDropFiles(HDROP drop) {
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string path(length + 1, '\0');
        DragQueryFileA(drop, i, path.data(), length + 1);
        path.resize(length);
        OpenSettingsFile(CString(path));
    }
    DragFinish(drop);
}

void COrcaDialog::RegisterForDeviceNotifications() {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = KSCATEGORY_TOPOLOGY;
    m_deviceNotification = RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!m_deviceNotification) std::printf("RegisterDeviceNotification failed: %lx.\n", static_cast<unsigned long>(GetLastError()));
}

void COrcaDialog::OpenSettingsFile(CString path) {
    CString unquoted;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] != '"') unquoted += path[i];
    m_settingsPanel.OpenByPath(unquoted);
}

void COrcaDialog::OnDestroy() {
    StopMeterThread();
    if (m_deviceNotification) UnregisterDeviceNotification(m_deviceNotification);
    m_deviceNotification = nullptr;
    // Notifications stop reaching the windows; one already running is answered until it ends.
    m_acceptCallbacks = false;
    MSG msg;
    while (m_callbacksRunning.load() > 0) {
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    CDialog::OnDestroy();
}

// ---- geometry ---------------------------------------------------------------------------------

void COrcaDialog::RememberLayout() {
    m_tabRect = kTabRect;
    m_rightColumn.clear();
    auto remember = [this](CWnd& wnd) {
        if (!wnd.m_hWnd) return;
        CRect rect;
        wnd.GetWindowRect(&rect);
        ScreenToClient(&rect);
        m_rightColumn.push_back({&wnd, rect});
    };
    for (int n = 0; n < kMaxDevices; ++n) {
        remember(m_selectButtons[n]);
        remember(m_selectLabels[n]);
    }
    remember(m_selectHeading);
    remember(m_webButton);
    remember(m_settingsPanel);
}

void COrcaDialog::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!m_sizingEnabled) return;
    const int growth = cx - kReferenceWidth;
    const int remainder = growth % kGrowthStep;  // truncated: the sign of the growth
    if (remainder != 0) {
        CRect window;
        GetWindowRect(&window);
        SetWindowPos(nullptr, 0, 0, window.Width() - remainder, window.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    // Laid out for the step the window snaps to, also when the size limits keep the window from
    // reaching it, so the controls never stay placed for an earlier width.
    ApplyWidthGrowth(growth - remainder);
    ShowSettingsPanel();
}

void COrcaDialog::ApplyWidthGrowth(int growth) {
    if (m_tab.m_hWnd) {
        CRect tab = m_tabRect;
        tab.right += growth;
        m_tab.MoveWindow(&tab);
    }
    for (const Placed& placed : m_rightColumn) {
        CRect rect = placed.rect;
        rect.OffsetRect(growth, 0);
        placed.wnd->SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

void COrcaDialog::OnGetMinMaxInfo(MINMAXINFO* info) {
    info->ptMinTrackSize = {kMinTrackWidth, kTrackHeight};
    info->ptMaxTrackSize = {kMaxTrackWidth, kTrackHeight};
    info->ptMaxPosition = {kMaximizedLeft, kMaximizedTop};
}

BOOL COrcaDialog::OnEraseBkgnd(CDC* dc) {
    if (GetSysColor(COLOR_BTNFACE) == kWindowBackground) return CDialog::OnEraseBkgnd(dc);
    CRect client;
    GetClientRect(&client);
    // Everything but the mixer page, which paints its own area.
    CRect mixer;
    COrcaPage* mixerPage = Page(0);
    const bool leaveOut = mixerPage && mixerPage->m_hWnd && mixerPage->IsWindowVisible();
    if (leaveOut) {
        mixerPage->GetWindowRect(&mixer);
        ScreenToClient(&mixer);
    }
    if (!leaveOut) {
        dc->FillSolidRect(&client, kWindowBackground);
        return TRUE;
    }
    dc->FillSolidRect(client.left, client.top, client.Width(), mixer.top - client.top, kWindowBackground);
    dc->FillSolidRect(client.left, mixer.bottom, client.Width(), client.bottom - mixer.bottom, kWindowBackground);
    dc->FillSolidRect(client.left, mixer.top, mixer.left - client.left, mixer.Height(), kWindowBackground);
    dc->FillSolidRect(mixer.right, mixer.top, client.right - mixer.right, mixer.Height(), kWindowBackground);
    return TRUE;
}

// ---- layout persistence -----------------------------------------------------------------------

namespace {
constexpr char kLayoutSection[] = "WindowLayout";
constexpr char kLeftValue[] = "x_orig";
constexpr char kTopValue[] = "y_orig";
constexpr char kRightValue[] = "x_size";   // an edge, not a width
constexpr char kBottomValue[] = "y_size";  // an edge, not a height
constexpr char kPaneValue[] = "pane";
constexpr int kMinVisibleOnDesktop = 30;   // pixels of the stored rectangle that must be on the desktop
}  // namespace

void COrcaDialog::RestoreLayout() {
    CWinApp* app = AfxGetApp();
    CRect current;
    GetWindowRect(&current);
    CRect stored = current;
    if (app) {
        // Stored as DWORDs; edges left of or above the desktop's origin come back negative.
        stored.left = static_cast<int>(app->GetProfileInt(kLayoutSection, kLeftValue, current.left));
        stored.top = static_cast<int>(app->GetProfileInt(kLayoutSection, kTopValue, current.top));
        stored.right = static_cast<int>(app->GetProfileInt(kLayoutSection, kRightValue, current.right));
        stored.bottom = static_cast<int>(app->GetProfileInt(kLayoutSection, kBottomValue, current.bottom));
    }
    CRect desktop, visible;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    visible.IntersectRect(&stored, &desktop);
    const CRect chosen = visible.Width() > kMinVisibleOnDesktop && visible.Height() > kMinVisibleOnDesktop ? stored : current;
    MoveWindow(&chosen);
    const int pane = app ? static_cast<int>(app->GetProfileInt(kLayoutSection, kPaneValue, 0)) : 0;
    if (pane >= 0 && pane < m_tab.GetItemCount()) m_tab.SelectPage(pane);
}

void COrcaDialog::SaveLayout() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (::GetWindowPlacement(m_hWnd, &placement) && placement.showCmd != SW_SHOWMINIMIZED) {
        CRect window;
        GetWindowRect(&window);
        app->WriteProfileInt(kLayoutSection, kLeftValue, window.left);
        app->WriteProfileInt(kLayoutSection, kTopValue, window.top);
        app->WriteProfileInt(kLayoutSection, kRightValue, window.right);
        app->WriteProfileInt(kLayoutSection, kBottomValue, window.bottom);
    }
    app->WriteProfileInt(kLayoutSection, kPaneValue, std::max(m_tab.GetCurSel(), 0));
}

// ---- registered messages ----------------------------------------------------------------------

LRESULT COrcaDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kUpdateTitleMessage) {
        UpdateTitle();
        return 0;
    }
    if (message >= 0xC000) {
        if (message == CloseControlPanelMessage()) {
            OnClose();
            if (m_hWnd) DestroyWindow();
            return 0;
        }
        if (message == ShowControlPanelMessage() || message == ShowLastActiveMessage()) {
            ShowAndActivate();
            return 0;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void COrcaDialog::ShowAndActivate() {
    ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    SetFocus();
}

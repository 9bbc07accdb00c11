/*
 * Runs the four buttons that tie a board's settings to a file: load, save, reset and delete. The
 * panel remembers one file path per device, and Slot picks the one for the current device.
 * Settings read from a file or taken from the defaults reach the board through ApplySettings,
 * which then refreshes the window; saving goes from the main window's copy of the record to a file
 * image. The document's name and modified state live in the main window and decide which questions
 * are asked and which buttons UpdateButtons enables. Handlers ask first and change paths, document
 * or board only after the answer.
 */
#include "rotary_panel.h"

#include <afxdlgs.h>
#include <afxmt.h>

#include "app/orca_dialog.h"
#include "colours.h"
#include "settings_file.h"
#include "string_ids.h"

namespace {

constexpr int kButtonWidth = 32;
constexpr int kButtonHeight = 12;
// With a width of 32 the left button ends 2 pixels before the centre and the right one starts 2
// pixels after it, so the pair is symmetric with a gap of 4.
constexpr int kLeftColumn = -34;  // from the panel's horizontal centre
constexpr int kRightColumn = 2;
constexpr int kFirstRow = 18;
constexpr int kSecondRow = 32;
constexpr COLORREF kPanelFill = 0x3C4646;
constexpr COLORREF kButtonFace = panel::kMidGrey;
// A disabled button sinks into the panel, so its grey caption still reads.
constexpr COLORREF kDisabledFace = 0x646464;
// A COLORREF holds blue in its high byte, so this is RGB(106, 165, 255), a light blue.
constexpr COLORREF kHoverFace = 0xFFA56A;

struct ButtonPlace {
    UINT id;
    UINT caption;
    int column;
    int row;
};
// In the order of m_buttons.
constexpr ButtonPlace kPlaces[] = {
    {CRotaryPanel::kLoadId, IDS_LOAD, kLeftColumn, kFirstRow},
    {CRotaryPanel::kSaveId, IDS_SAVE, kRightColumn, kFirstRow},
    {CRotaryPanel::kResetId, IDS_RESET, kLeftColumn, kSecondRow},
    {CRotaryPanel::kDeleteId, IDS_DELETE, kRightColumn, kSecondRow},
};
// Indexes m_buttons; kPlaces and the states array in UpdateButtons follow the same order, so the
// three must change together.
enum ButtonIndex { kLoad, kSave, kReset, kDelete };

void SetFace(CButtonST& button, bool enabled) {
    const COLORREF face = enabled ? kButtonFace : kDisabledFace;
    button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, face, FALSE);
    button.SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, face, FALSE);
    // A disabled button gets the same face under the mouse as elsewhere, so it does not light up
    // as if it could be pressed.
    button.SetColor(CButtonST::BTNST_COLOR_BK_IN, enabled ? kHoverFace : kDisabledFace, FALSE);
}

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRotaryPanel, CLiveWindow)
    ON_MESSAGE(CRotaryPanel::kUpdateButtonsMessage, OnUpdateButtons)
    ON_BN_CLICKED(CRotaryPanel::kLoadId, OnLoad)
    ON_BN_CLICKED(CRotaryPanel::kSaveId, OnSave)
    ON_BN_CLICKED(CRotaryPanel::kDeleteId, OnDelete)
    ON_BN_CLICKED(CRotaryPanel::kResetId, OnReset)
END_MESSAGE_MAP()

void CRotaryPanel::CreateButtons() {
    SetColours(panel::kDarkFrame, kPanelFill, 0xFFFFFF);
    SetOutline(true, panel::kOutline);
    CRect client;
    GetClientRect(&client);
    const int centre = client.Width() / 2;
    for (int i = 0; i < 4; ++i) {
        const ButtonPlace& place = kPlaces[i];
        // In a client area 100 wide the centre is 50: the left button spans 16 to 48 and the right
        // one 52 to 84.
        const CRect rect(centre + place.column, place.row, centre + place.column + kButtonWidth, place.row + kButtonHeight);
        CButtonST& button = m_buttons[i];
        button.Create(LoadText(place.caption), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, rect, this, place.id);
        // The buttons are created enabled, and the face has to match: UpdateButtons recolours a
        // button only when its enabled state changes.
        SetFace(button, true);
        button.SetColor(CButtonST::BTNST_COLOR_FG_OUT, 0x000000, FALSE);
        button.SetColor(CButtonST::BTNST_COLOR_FG_FOCUS, 0x000000, FALSE);
        button.SetBtnCursor(true);
    }
}

// The index into m_paths, or -1 without a main window or with a device number outside the table.
// For -1, StorePath drops the path and DocumentPath gives an empty one.
int CRotaryPanel::Slot() const {
    const int device = m_main ? m_main->CurrentDevice() : -1;
    return device >= 0 && device < kDocuments ? device : -1;
}

CString CRotaryPanel::DocumentPath(int device) const {
    return device >= 0 && device < kDocuments ? m_paths[static_cast<size_t>(device)] : CString();
}

void CRotaryPanel::StorePath(const CString& path) {
    if (const int slot = Slot(); slot >= 0) m_paths[static_cast<size_t>(slot)] = path;
}

int CRotaryPanel::Ask(UINT textId, LPCSTR arg1, LPCSTR arg2, UINT captionId, UINT type) const {
    CString text;
    // A null arg2 selects the one-argument format; a null arg1 is replaced by an empty string
    // first. The result is the id of the button pressed, which callers compare with IDYES, IDOK
    // and the like.
    if (arg2 != nullptr) AfxFormatString2(text, textId, arg1, arg2);
    else AfxFormatString1(text, textId, arg1 ? arg1 : "");
    const CString caption = LoadText(captionId);
    return ::MessageBoxA(m_main ? m_main->m_hWnd : nullptr, text, caption, type);
}

// The order matters: the board gets the record first, then the window's copy is refreshed from the
// device, and only then are the controls updated and the window repainted.
void CRotaryPanel::ApplySettings(const DEVICE_DATA& record) {
    if (!m_main) return;
    settings_file::SendRecord(m_main->CurrentDevice(), record);
    m_main->RefreshFromDevice();
    m_main->UpdateAllControls();
    m_main->Invalidate();
}

bool CRotaryPanel::SaveImageTo(const CString& path) {
    DEVICE_DATA data;
    {
        // The notification thread may be writing the copy; take it whole.
        CSingleLock lock(&m_main->DataLock(), TRUE);
        data = m_main->Data();
    }
    // The file is written from the local copy after the lock is released, so a slow disk does not
    // hold up the notification thread.
    return settings_file::WriteImage(path, settings_file::MakeImage(data));
}

bool CRotaryPanel::QuickSave() {
    const CString path = DocumentPath(Slot());
    // A path that is not empty implies a valid slot and therefore a main window, which SaveImageTo
    // needs. A missing path and a failed write end in the same message, and the modified flag
    // stays set in both cases.
    if (!path.IsEmpty() && SaveImageTo(path)) {
        m_main->SetModified(false);
        // A save changes nothing on the board, so no notification would refresh the title and the
        // buttons; the refresh is asked for here.
        m_main->RefreshFromDevice();
        return true;
    }
    Ask(IDS_CANNOT_WRITE_SETTINGS, path, nullptr, IDS_PANEL_TITLE, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

CRotaryPanel::LoadResult CRotaryPanel::Load(const CString& path) {
    HANDLE file = settings_file::OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return LoadResult::NotOpened;
    const std::optional<DEVICE_DATA> record = settings_file::ReadRecord(file);
    // The path and the board change only once a complete record has been read, so a wrong file
    // leaves the previous tie in place. The document's name is left to the caller, which opens it
    // after LoadResult::Loaded.
    if (record) {
        StorePath(path);
        ApplySettings(*record);
    }
    CloseHandle(file);
    return record ? LoadResult::Loaded : LoadResult::NotASettingsFile;
}

bool CRotaryPanel::OpenByPath(const CString& path) {
    if (!m_main || Load(path) != LoadResult::Loaded) return false;
    m_main->OpenDocument(path);
    return true;
}

// The Yes/No/Cancel question about the modified document before a load or a reset: Yes saves it
// first. False when the user cancelled or the save failed (the operation then stops).
bool CRotaryPanel::SaveFirstIfAsked(UINT textId, LPCSTR arg2, UINT captionId) {
    switch (Ask(textId, m_main->DocumentName(), arg2, captionId, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDYES: return QuickSave();
    case IDNO: return true;
    default: return false;
    }
}

void CRotaryPanel::OnLoad() {
    if (!m_main) return;
    CFileDialog dialog(TRUE, "kst", nullptr, OFN_HIDEREADONLY, LoadText(IDS_FILE_FILTER), m_main);
    // The dialog structure keeps only a pointer to the title, so the string has to live until
    // DoModal returns.
    const CString title = LoadText(IDS_LOAD_TITLE);
    dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    // The question comes after the file choice, so cancelling the dialog asks nothing. It must
    // come before Load, which replaces the path that QuickSave writes to.
    if (m_main->HasDocument() && m_main->IsModified()) {
        if (!SaveFirstIfAsked(IDS_SAVE_BEFORE_CLOSING, nullptr, IDS_SAVE_BEFORE_CLOSING_CAPTION)) return;
    }
    switch (Load(path)) {
    case LoadResult::Loaded: m_main->OpenDocument(settings_file::FileTitle(path.str()).c_str()); break;
    case LoadResult::NotASettingsFile:
        ::MessageBoxA(m_main->m_hWnd, LoadText(IDS_NOT_A_SETTINGS_FILE), LoadText(IDS_PANEL_TITLE), MB_OK);
        break;
    case LoadResult::NotOpened: break;  // a file that cannot be opened changes nothing, silently
    }
}

void CRotaryPanel::OnSave() {
    if (!m_main) return;
    // A known path is saved to directly. A board without a document, or with one but no path in
    // its slot, goes through the save dialog.
    if (m_main->HasDocument() && !DocumentPath(Slot()).IsEmpty()) {
        QuickSave();
        return;
    }
    // The image is what the board holds when the button is pressed, not when the dialog closes.
    DEVICE_DATA data;
    {
        CSingleLock lock(&m_main->DataLock(), TRUE);
        data = m_main->Data();
    }
    const settings_file::Image image = settings_file::MakeImage(data);
    // No question before replacing a file: the save dialog leaves that out.
    CFileDialog dialog(FALSE, "kst", nullptr, OFN_HIDEREADONLY, LoadText(IDS_FILE_FILTER), m_main);
    const CString title = LoadText(IDS_SAVE_TITLE);
    dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    if (!settings_file::WriteImage(path, image)) {
        Ask(IDS_CANNOT_WRITE_SETTINGS, path, nullptr, IDS_PANEL_TITLE, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The path is remembered only after the write succeeded; a failed or cancelled save leaves the
    // board tied as it was.
    StorePath(path);
    m_main->OpenDocument(settings_file::FileTitle(path.str()).c_str());
}

void CRotaryPanel::OnDelete() {
    if (!m_main) return;
    // Only unsaved changes are worth a question; an unmodified document is let go at once.
    if (m_main->HasDocument() && m_main->IsModified() &&
        Ask(IDS_DISCARD_CHANGES, m_main->DocumentName(), nullptr, IDS_DISCARD_CAPTION, MB_OKCANCEL | MB_ICONEXCLAMATION) ==
            IDCANCEL)
        return;
    // Only the board's tie to its document goes; the file stays where it is.
    StorePath(CString());
    m_main->CloseDocument();
}

void CRotaryPanel::OnReset() {
    if (!m_main) return;
    const CString label = m_main->SelectorLabel(m_main->CurrentDevice());
    // Exactly one question is asked: with unsaved changes it offers to save first, otherwise it is
    // a plain confirmation.
    if (m_main->HasDocument() && m_main->IsModified()) {
        if (!SaveFirstIfAsked(IDS_RESET_SAVE_FIRST, label, IDS_RESET_CAPTION)) return;
    } else if (Ask(IDS_RESET_CONFIRM, label, nullptr, IDS_RESET_CAPTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    // The path is cleared only now because the save offered above still writes to it. It goes
    // before the defaults are sent, so they do not count as the content of the old file.
    StorePath(CString());
    m_main->CloseDocument();
    ApplySettings(settings_file::DefaultRecord());
}

void CRotaryPanel::UpdateButtons() {
    if (!m_main || !m_buttons[kSave].m_hWnd) return;
    // From the library's notification thread the work is handed to the window's own thread, so
    // the buttons are only ever touched there.
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        // The posted message comes back through OnUpdateButtons on the window's thread, where the
        // thread ids match and the work below is done.
        PostMessage(kUpdateButtonsMessage);
        return;
    }
    const bool hasDocument = m_main->HasDocument();
    // Without a document Save stays enabled, as it then opens the save dialog. Right after a load,
    // with nothing modified, Save is off and the other three are on.
    const bool save = !hasDocument || m_main->IsModified();
    const bool states[4] = {true, save, true, hasDocument};
    for (int i = 0; i < 4; ++i) {
        // Buttons already in the right state are skipped, so frequent updates do not recolour and
        // repaint them for nothing.
        if ((m_buttons[i].IsWindowEnabled() != FALSE) == states[i]) continue;
        SetFace(m_buttons[i], states[i]);
        m_buttons[i].EnableWindow(states[i] ? TRUE : FALSE);
    }
}

LRESULT CRotaryPanel::OnUpdateButtons(WPARAM, LPARAM) {
    UpdateButtons();
    return 0;
}

// IDNO also stands for "nothing to save", in which case no question is shown. IDYES means the file
// has been written: a failed save is turned into IDCANCEL, so the caller does not take unsaved
// changes for saved ones.
int CRotaryPanel::AskSaveBeforeQuit() {
    if (!m_main || !m_main->HasDocument() || !m_main->IsModified()) return IDNO;
    const int answer = Ask(IDS_SAVE_BEFORE_QUITTING, m_main->DocumentName(), nullptr, IDS_SAVE_BEFORE_QUITTING_CAPTION,
                           MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDYES && !QuickSave()) return IDCANCEL;
    return answer;
}

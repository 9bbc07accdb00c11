// CRotaryPanel: the "settings" panel at the right of the main window. Its four buttons load,
// save, detach ("delete") and reset the current board's settings document; it keeps the full
// path of each board's document (the main window keeps name, open and modified).
//
// All of it runs on the UI thread. UpdateButtons is also called from the main window's refresh,
// which the panel library's notification thread may run; from there it posts itself to the UI
// thread, and it touches a button only when its state changes.
//
// A save the user asked for that fails is said (a message box), and what was to follow it (a
// load, a reset, quitting) does not happen, so unsaved changes are never lost behind a failed
// write. The question before a load is asked before the chosen file is opened: the file is held
// open with writers denied while it is read, and saving to the same file first must be able to
// write it.
#pragma once

#include <array>

#include "button_st.h"
#include "kestrelpnl.h"
#include "live_window.h"

class COrcaDialog;

class CRotaryPanel : public CLiveWindow {
public:
    static constexpr UINT kResetId = 1000;
    static constexpr UINT kSaveId = 1001;
    static constexpr UINT kLoadId = 1002;
    static constexpr UINT kDeleteId = 1003;
    static constexpr int kDocuments = 4;  // one per selectable board
    static constexpr UINT kUpdateButtonsMessage = WM_APP + 0x40;

    explicit CRotaryPanel(COrcaDialog* main = nullptr) : m_main(main) {}
    void Attach(COrcaDialog* main) { m_main = main; }

    // Creates the four buttons in the panel's client area (the panel's window exists).
    void CreateButtons();

    // Loads a settings file without asking anything or showing any message (the command line,
    // dropped files); unsaved changes of the current board are dropped. True when it loaded.
    bool OpenByPath(const CString& path);
    // "save" while the board has no document or a modified one; "delete" while it has one.
    void UpdateButtons();
    // At closing, for the current board: IDYES (saved), IDNO or IDCANCEL; IDNO without asking
    // when there is nothing to save. A save that fails answers IDCANCEL.
    int AskSaveBeforeQuit();
    // Sends the record to the current board, then refreshes and re-lays out the main window.
    void ApplySettings(const DEVICE_DATA& record);

    CString DocumentPath(int device) const;

protected:
    afx_msg void OnLoad();
    afx_msg void OnSave();
    afx_msg void OnDelete();
    afx_msg void OnReset();
    afx_msg LRESULT OnUpdateButtons(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    bool QuickSave();  // false (and said) when the document's file could not be written
    bool SaveFirstIfAsked(UINT textId, LPCSTR arg2, UINT captionId);
    bool SaveImageTo(const CString& path);
    enum class LoadResult { NotOpened, NotASettingsFile, Loaded };
    LoadResult Load(const CString& path);  // opens, checks and applies; stores the path when it loads
    int Ask(UINT textId, LPCSTR arg1, LPCSTR arg2, UINT captionId, UINT type) const;
    int Slot() const;  // the current board's index into the paths, -1 outside them
    void StorePath(const CString& path);

    COrcaDialog* m_main;
    CButtonST m_buttons[4];  // load, save, reset, delete
    std::array<CString, kDocuments> m_paths;
};

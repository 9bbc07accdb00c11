// COrcaDialog: the control panel's main window. It holds the copy of the current board's
// settings that every page and strip reads, the per-board settings-document state, the meter
// thread and the device selector, and hosts the five pages in its tab.
//
// The operations below are what the pages, strips and the settings panel call back into; the
// window's own construction, creation, layout and closing live in orca_dialog.cpp.
//
// Threads: the UI thread runs every message handler; the meter thread calls UpdateMeters every
// 25 ms; the panel library's notification thread runs the library callback (RefreshFromDevice
// and, on a new sample rate, the strips' re-layout). The data lock serialises the writes of the
// device-data copy made by RefreshFromDevice.
#pragma once

#include <afxmt.h>
#include <afxwin.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "base_tab_ctrl.h"
#include "button_st.h"
#include "kestrelpnl.h"
#include "settings/rotary_panel.h"
#include "app/main_window_ids.h"
#include "text_ctrl.h"

class COrcaPage;

class COrcaDialog : public CDialog {
public:
    static constexpr int kMaxDevices = 4;
    static constexpr UINT kTemplateId = IDD_ORCA_DIALOG;
    static constexpr int kPageCount = 5;  // mixer, input, output, hardware, about

    COrcaDialog();
    ~COrcaDialog() override;

    // --- what pages, strips and the settings panel use ---------------------------------------
    int CurrentDevice() const;                 // first argument of every dep call
    DEVICE_DATA& Data();                       // the current board's settings copy
    std::uint32_t ModelCode() const;           // HWDETAILSTRUCT::modelCode of the current board
    const DRIVER_VERSION_INFO& Versions() const;
    const float* Meters() const;               // the last DEP_METER_COUNT meter levels, dB
    CMutex& DataLock();                        // held while the device-data copy is written
    CEnTabCtrl& Tab();                         // the pages' host; owns the pages' scroll bar
    CRotaryPanel& SettingsPanel();
    CString SelectorLabel(int device) const;   // "#1: " .. "#4: " (or what the label reads now)
    int DeviceCount() const;

    void SetModified(bool modified);           // of the current board's document
    bool HasDocument() const;
    bool IsModified() const;
    CString DocumentName() const;
    void OpenDocument(const CString& name);    // open and unmodified, then RefreshFromDevice
    void CloseDocument();                      // closed and unmodified, then RefreshFromDevice

    void RefreshFromDevice();
    void UpdateAllControls();
    void SelectDevice();
    void UpdateMeters();                       // one meter update (the meter thread's step)

    // The command line tail, set by the application before the window is created.
    void SetCommandLine(const CString& commandLine);

    // --- what the application and tests look at ------------------------------------------------
    // The page at tab position 0..4 (nullptr for a page this build does not have).
    COrcaPage* Page(int index) const;
    bool MeterThreadRunning() const { return m_meterThread != nullptr; }
    int LastSampleRate() const { return m_lastSampleRate; }

    // The window's registered messages ("CloseControlPanel", "ShowLastActive", "ShowMeterPanel",
    // "ShowControlPanel"); registered once, at the first call.
    static UINT CloseControlPanelMessage();
    static UINT ShowLastActiveMessage();
    static UINT ShowMeterPanelMessage();
    static UINT ShowControlPanelMessage();
    static void RegisterMessages();
    // Posted to the window to set its title on its own thread.
    static constexpr UINT kUpdateTitleMessage = WM_APP + 0x30;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnDropFiles(HDROP drop);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSelectDevice1() { OnSelectorButton(0); }
    afx_msg void OnSelectDevice2() { OnSelectorButton(1); }
    afx_msg void OnSelectDevice3() { OnSelectorButton(2); }
    afx_msg void OnSelectDevice4() { OnSelectorButton(3); }
    DECLARE_MESSAGE_MAP()

private:
    struct Document {
        CString name;
        bool open = false;
        bool modified = false;
    };
    // A remembered child rectangle (client coordinates of the main window) for the re-layout.
    struct Placed {
        CWnd* wnd = nullptr;
        CRect rect;
    };

    static DEP_ERR LibraryCallback(void* context);
    static DWORD WINAPI MeterThreadMain(LPVOID context);

    void CreatePages();
    void CreateSelector();
    void RegisterTabPages();
    void RememberLayout();
    void ApplyWidthGrowth(int growth);
    void RestoreLayout();
    void SaveLayout();
    bool RunClosingQuestions();  // false: a question was answered with Cancel
    void StartMeterThread();
    void StopMeterThread();
    void OnSelectorButton(int n);
    void SetSelectorChecked(int n, bool checked);
    void ShowAndActivate();
    void OpenSettingsFile(CString path);
    void RepaintStrips();
    void UpdateTitle();
    void ShowSettingsPanel();
    void RegisterForDeviceNotifications();

    // Board and device state.
    int m_currentDevice = 0;
    int m_deviceCount = 0;
    HWDETAILSTRUCT m_hardware{};
    DEVICE_DATA m_data{};
    DRIVER_VERSION_INFO m_versions{};
    float m_meters[DEP_METER_COUNT] = {};
    std::atomic<int> m_lastSampleRate{0};
    CString m_commandLine;
    std::array<Document, kMaxDevices> m_documents;
    CMutex m_dataLock;

    // Windows.
    std::array<std::unique_ptr<COrcaPage>, kPageCount> m_pages;
    CEnTabCtrl m_tab;
    CRotaryPanel m_settingsPanel;
    CButtonST m_selectButtons[kMaxDevices];
    CTextCtrl m_selectLabels[kMaxDevices];
    CString m_labelTexts[kMaxDevices];
    CTextCtrl m_selectHeading;
    CButtonST m_webButton;
    HICON m_icon = nullptr;

    // Geometry for WM_SIZE.
    bool m_sizingEnabled = false;
    CRect m_reference;
    CRect m_tabRect;  // the pages follow the tab's width (the tab lays them out)
    std::vector<Placed> m_rightColumn;  // every control right of the tab; moved, never resized

    // Meter thread.
    HANDLE m_meterThread = nullptr;
    std::atomic<BYTE> m_meterRun{0};

    // Library notifications: accepted until the window is destroyed; counted while they run.
    std::atomic<bool> m_acceptCallbacks{true};
    std::atomic<int> m_callbacksRunning{0};

    HDEVNOTIFY m_deviceNotification = nullptr;
    ULONG_PTR m_gdiplusToken = 0;
};

// COrcaDialog: the control panel's main window. It holds the copy of the current board's
// settings that every page and strip reads, the per-board settings-document state, the meter
// thread and the device selector, and hosts the five pages in its tab.
//
// The operations below are what the pages, strips and the settings panel call back into; the
// window's own construction, creation, layout and closing live in orca_dialog.cpp.
#pragma once

#include <afxmt.h>
#include <afxwin.h>

#include <array>
#include <memory>

#include "kestrelpnl.h"

class COrcaPage;
class CEnTabCtrl;
class CRotaryPanel;

class COrcaDialog : public CDialog {
public:
    static constexpr int kMaxDevices = 4;
    static constexpr UINT kTemplateId = 3145;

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
};

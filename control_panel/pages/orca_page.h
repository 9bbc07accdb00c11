// COrcaPage: what the main window asks of each of its five pages (mixer, input, output, hardware,
// about). A page is "created" once its own window creation has finished; the main window skips a
// page that is not in every update.
#pragma once

#include <afxdlgs.h>

class COrcaDialog;

class COrcaPage : public CPropertyPage {
public:
    explicit COrcaPage(UINT nIDTemplate) : CPropertyPage(nIDTemplate) {}

    // Stores the main window; called once, before the page's window exists.
    virtual void Attach(COrcaDialog* main) { m_main = main; }
    bool IsCreated() const { return m_created; }

    // At every device switch: which controls the current model shows, and where.
    virtual void ApplyModelLayout() = 0;
    // After every refresh of the main window's device data.
    virtual void UpdateFromData() = 0;
    // A new sample rate reported by the board (pages without strips ignore it).
    virtual void SetSampleRate(int) {}
    // A meter tick: 32 levels in dB, from the meter thread (pages without meters ignore it).
    virtual void UpdateMeters(const float*) {}
    // Repaints the page's strips (pages without strips have none).
    virtual void RepaintStrips() {}

protected:
    COrcaDialog* m_main = nullptr;
    bool m_created = false;  // set at the end of the page's OnInitDialog
};

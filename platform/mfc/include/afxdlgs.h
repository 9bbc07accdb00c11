// Standard dialogs of the class library: property pages.
#pragma once
#include "afxwin.h"

// A page of a tabbed dialog: a child dialog created inside its host (the tab control), told when
// it becomes the selected page and when it stops being it.
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT nIDTemplate) : CDialog(nIDTemplate) {}
    UINT TemplateId() const { return m_nIDHelp; }
    // The host calls these when the page is selected and deselected; TRUE accepts the change.
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return TRUE; }
};

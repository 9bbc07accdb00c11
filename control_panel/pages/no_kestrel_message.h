// The "No Kestrel found !" line of the pages that have nothing to show for the board found (or
// for no board): where it stands and how it looks, the same on every page.
#pragma once

#include "text_ctrl.h"

// The line's rectangle in the page, from the client rectangle of the tab that hosts the pages: 60
// pixels in from the left and right, 200 from the top and bottom, then 30 up. The tab is less than
// 400 pixels tall, so those insets cross over; the rectangle is taken with its edges in order
// (NormalizeRect), which keeps its centre where the insets put it and gives the text its height.
CRect NoKestrelMessageRect(const CRect& tabClient);

// Creates the line (hidden) on `page`, whose background is `background`.
BOOL CreateNoKestrelMessage(CTextCtrl& message, CWnd* page, const CRect& tabClient, COLORREF background);

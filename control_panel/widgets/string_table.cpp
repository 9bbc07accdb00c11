// The control panel's string table (the texts of string_ids.h).
#include "string_ids.h"

#include <win32ui/host.h>

namespace {

// One row of the table: a resource id and the text registered under it. The rows are filled by
// position, so the id has to stay the first member and the text the second. Nothing compares the
// rows with string_ids.h: an id defined there without a row here still compiles, and
// RegisterPanelStrings then registers no text for it.
struct PanelString {
    // Taken from the IDS_ constants, which all differ, so each row has a number of its own.
    // Neither the array nor the loop looks for a repeated number, so a new id must be checked
    // against the existing ones by hand. The values do not follow the table's order: the mixer,
    // input and output tabs are 3187, 3209 and 3198.
    int id;
    // Points to a string literal, which lives as long as the program, so nothing has to be freed
    // and the pointer stays good after registration. Texts with %1 or %2 take numbered inserts,
    // while "%s: %s" follows printf, so a reworded text must keep its markers. IDS_FILE_FILTER
    // must keep the MFC filter form: description and pattern separated by bars, with two bars at
    // the end.
    const char* text;
};

// The web addresses are the maker's; the rest is what the program shows and stores, as it stands.
constexpr PanelString kStrings[] = {
    {IDS_SELECT_PCI_CARD, "-- select PCI card --"},
    {IDS_SELECT_DEVICE_1, "Select device #1"},
    {IDS_SELECT_DEVICE_2, "Select device #2"},
    {IDS_SELECT_DEVICE_3, "Select device #3"},
    {IDS_SELECT_DEVICE_4, "Select device #4"},
    {IDS_DEVICE_LABEL_1, "#1: "},
    {IDS_DEVICE_LABEL_2, "#2: "},
    {IDS_DEVICE_LABEL_3, "#3: "},
    {IDS_DEVICE_LABEL_4, "#4: "},
    {IDS_UNKNOWN_DEVICE, "Unknown device"},
    {IDS_SELECTOR_FORMAT, "%s: %s"},
    {IDS_TAB_MIXER, "mixer"},
    {IDS_TAB_INPUT, "input"},
    {IDS_TAB_OUTPUT, "output"},
    {IDS_TAB_HARDWARE, "hardware"},
    {IDS_TAB_ABOUT, "about"},
    {IDS_PANEL_TITLE, "Varnock Kestrel Control Panel"},
    {IDS_WEB_TOOLTIP, "Click here to visit the Varnock web site"},
    {IDS_WEB_ADDRESS, "http://www.varnock.example/"},
    {IDS_REGISTRY_KEY, "Varnock"},
    {IDS_PROG_ID, "Varnock.KestrelCPL.1"},
    {IDS_FILE_EXTENSION, ".kst"},
    {IDS_OPEN_COMMAND, "kestrelcpl.exe %1"},
    {IDS_DEFAULT_ICON, "%SystemRoot%\\System32\\kestrelcpl.exe,2"},
    {IDS_NO_KESTREL, "No Kestrel found !"},

    {IDS_BAL, "bal"},
    {IDS_PAN_L, "pan L"},
    {IDS_PAN_R, "pan R"},
    {IDS_LINK, "link"},
    {IDS_SOLO, "solo"},
    {IDS_MUTE, "mute"},
    {IDS_LEVEL_PLUS4, "+4dB"},
    {IDS_LEVEL_CON, "con"},
    {IDS_LEVEL_MINUS10, "-10dB"},
    {IDS_OUTPUT_SOURCE, "output source"},

    {IDS_MASTER, "master"},
    {IDS_IN_1_2, "1/2 in"},
    {IDS_IN_3_4, "3/4 in"},
    {IDS_IN_5_6, "5/6 in"},
    {IDS_IN_7_8, "7/8 in"},
    {IDS_AES_IN, "aes in"},
    {IDS_AES_OUT, "aes out"},
    {IDS_AES_RTN, "aes rtn"},
    {IDS_SW_1_2_RTN, "sw 1/2 rtn"},
    {IDS_SW_3_4_RTN, "sw 3/4 rtn"},
    {IDS_SW_5_6_RTN, "sw 5/6 rtn"},
    {IDS_SW_7_8_RTN, "sw 7/8 rtn"},
    {IDS_OUT_1_2, "1/2 out"},
    {IDS_OUT_3_4, "3/4 out"},
    {IDS_OUT_5_6, "5/6 out"},
    {IDS_OUT_7_8, "7/8 out"},

    {IDS_SAMPLE_SETTINGS, "sample settings"},
    {IDS_SYNC_SOURCE, "sync source"},
    {IDS_AES_EBU_SETTINGS, "aes/ebu settings"},
    {IDS_OTHER_SETTINGS, "other settings"},
    {IDS_SAMPLE_RATE, "sample rate"},
    {IDS_HZ, "Hz"},
    {IDS_BUFFER_SIZE, "ASIO/WDM buffer size"},
    {IDS_SAMPLES, "samples"},
    {IDS_UNLOCKED, "unlocked !"},
    {IDS_LOCKED, "locked"},
    {IDS_RATE_MISMATCH, "rate mismatch"},
    {IDS_SYNC_INTERNAL, "internal"},
    {IDS_SYNC_AES_EBU, "external - aes/ebu"},
    {IDS_SYNC_WORD_CLOCK, "external - word clock"},
    {IDS_SYNC_DIGITAL, "external - digital"},
    {IDS_MODE, "mode"},
    {IDS_DATA_TYPE, "data type"},
    {IDS_EMPHASIS, "emphasis"},
    {IDS_SCMS, "scms"},
    {IDS_ENABLE_AES_INPUT, "enable aes input"},
    {IDS_SELECT_AES_OPTICAL, "select aes optical"},
    {IDS_DISABLE_ASIO_DM, "disable asio direct monitoring"},
    {IDS_INVERT_ANALOG_INS, "invert analog ins"},

    {IDS_SETTINGS, "settings"},
    {IDS_LOAD, "load"},
    {IDS_SAVE, "save"},
    {IDS_DELETE, "delete"},
    {IDS_RESET, "reset"},
    {IDS_FILE_FILTER, "Kestrel Mixer Setting Files (*.kst)|*.kst|All Files (*.*)|*.*||"},
    {IDS_LOAD_TITLE, "Load Kestrel Setting File"},
    {IDS_SAVE_TITLE, "Save Kestrel Setting File"},
    {IDS_NOT_A_SETTINGS_FILE, "This is not a Kestrel Mixer Settings File"},
    {IDS_CANNOT_WRITE_SETTINGS, "The settings could not be written to the file\r\n\"%1\"."},
    {IDS_SAVE_BEFORE_CLOSING, "Do you want to save the changes you made to the document\r\n\"%1\"?"},
    {IDS_SAVE_BEFORE_CLOSING_CAPTION, "Save changes before closing?"},
    {IDS_RESET_SAVE_FIRST,
     "Do you want to save the changes made to the settings\r\ndocument \"%1\" before resetting the Kestrel\r\n"
     "FireWire device \"%2\"? Resetting the device will load\r\ndefault settings."},
    {IDS_RESET_CAPTION, "Reset device settings?"},
    {IDS_RESET_CONFIRM,
     "Are you sure you want to reset the Kestrel Audio\r\ndevice \"%1\"? Resetting the device will load default settings."},
    {IDS_DISCARD_CHANGES, "Do you want to discard the changes you made to the\r\ndocument \"%1\"?"},
    {IDS_DISCARD_CAPTION, "Discard changes?"},
    {IDS_SAVE_BEFORE_QUITTING_CAPTION, "Save changes before quitting?"},
    {IDS_SAVE_BEFORE_QUITTING, "Do you want to save the changes you made to the document\r\n\"%1\"?"},

    {IDS_WEB_LINKS, "web links"},
    {IDS_UPDATES, "updates"},
    {IDS_SUPPORT, "support"},
    {IDS_FAQ, "F.A.Q."},
    {IDS_VERSION_LABELS, "panel: \r\ndriver: "},
    {IDS_UPDATES_ADDRESS, "http://www.varnock.example/drivers/"},
    {IDS_SUPPORT_ADDRESS, "http://www.varnock.example/support/"},
    {IDS_FAQ_ADDRESS, "http://www.varnock.example/faq/"},
    {IDS_UPDATES_TOOLTIP, "Click here to visit the Driver Updates page on the Varnock website"},
    {IDS_SUPPORT_TOOLTIP, "Click here to visit the Support page on the Varnock website"},
    {IDS_FAQ_TOOLTIP, "Click here to visit the Frequently Asked Questions page on the Varnock website"},
};

}  // namespace

// Has to run before the first lookup of a panel text, because the rows above are plain data until
// they are handed over here. It walks the table once from top to bottom and keeps no record of
// having run, so a second call hands over all the rows again.
void RegisterPanelStrings() {
    // A null name gives the module of the running executable, even if this code is linked into a
    // DLL. The call adds no reference, so the handle is not to be freed.
    HMODULE module = GetModuleHandleA(nullptr);
    for (const PanelString& s : kStrings) kt::win32ui::registerString(module, s.id, s.text);
}

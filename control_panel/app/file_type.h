// The shell's file type of settings files: ".kst" files open with the control panel.
#pragma once

// Creates or refreshes the type's keys under HKEY_CLASSES_ROOT (name, icon, open command) and
// associates ".kst" with it unless the extension already belongs to some type. Every error is
// ignored: without write access nothing changes.
void RegisterSettingsFileType();

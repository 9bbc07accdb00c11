// The control panel's string table: every text the program shows or stores, by resource id.
// The texts themselves are in string_table.cpp; LoadString finds them once RegisterPanelResources
// has run.
#pragma once

// Main window
#define IDS_SELECT_PCI_CARD 3045      // "-- select PCI card --"
#define IDS_SELECT_DEVICE_1 3058      // selector tooltips
#define IDS_SELECT_DEVICE_2 3059
#define IDS_SELECT_DEVICE_3 3060
#define IDS_SELECT_DEVICE_4 3066
#define IDS_DEVICE_LABEL_1 3061       // "#1: " .. "#4: "
#define IDS_DEVICE_LABEL_2 3062
#define IDS_DEVICE_LABEL_3 3063
#define IDS_DEVICE_LABEL_4 3064
#define IDS_UNKNOWN_DEVICE 3102
#define IDS_SELECTOR_FORMAT 9045      // "%s: %s"
#define IDS_TAB_MIXER 3187
#define IDS_TAB_INPUT 3209
#define IDS_TAB_OUTPUT 3198
#define IDS_TAB_HARDWARE 3199
#define IDS_TAB_ABOUT 3200
#define IDS_PANEL_TITLE 4051
#define IDS_WEB_TOOLTIP 4052
#define IDS_WEB_ADDRESS 4053
#define IDS_REGISTRY_KEY 3182         // "Varnock": the profile's registry key
#define IDS_PROG_ID 3178              // file type of settings files
#define IDS_FILE_EXTENSION 3179
#define IDS_OPEN_COMMAND 3180
#define IDS_DEFAULT_ICON 3181
#define IDS_NO_KESTREL 3085

// Channel strips
#define IDS_BAL 3003
#define IDS_PAN_L 3006
#define IDS_PAN_R 3007
#define IDS_LINK 3044
#define IDS_SOLO 3034
#define IDS_MUTE 3035
#define IDS_LEVEL_PLUS4 9048
#define IDS_LEVEL_CON 3202
#define IDS_LEVEL_MINUS10 9050
#define IDS_OUTPUT_SOURCE 3086

// Strip captions
#define IDS_MASTER 3075
#define IDS_IN_1_2 3126
#define IDS_IN_3_4 3127
#define IDS_IN_5_6 3128
#define IDS_IN_7_8 3129
#define IDS_AES_IN 3134
#define IDS_AES_OUT 3135
#define IDS_AES_RTN 3136
#define IDS_SW_1_2_RTN 3118
#define IDS_SW_3_4_RTN 3119
#define IDS_SW_5_6_RTN 3120
#define IDS_SW_7_8_RTN 3121
#define IDS_OUT_1_2 3140
#define IDS_OUT_3_4 3141
#define IDS_OUT_5_6 3142
#define IDS_OUT_7_8 3143

// Hardware page
#define IDS_SAMPLE_SETTINGS 3155
#define IDS_SYNC_SOURCE 3156
#define IDS_AES_EBU_SETTINGS 3017
#define IDS_OTHER_SETTINGS 3161
#define IDS_SAMPLE_RATE 3008
#define IDS_HZ 3009
#define IDS_BUFFER_SIZE 3010
#define IDS_SAMPLES 3011
#define IDS_UNLOCKED 3073
#define IDS_LOCKED 3205
#define IDS_RATE_MISMATCH 3207
#define IDS_SYNC_INTERNAL 3123
#define IDS_SYNC_AES_EBU 3107
#define IDS_SYNC_WORD_CLOCK 3109
#define IDS_SYNC_DIGITAL 3016
#define IDS_MODE 3047
#define IDS_DATA_TYPE 3049
#define IDS_EMPHASIS 3048
#define IDS_SCMS 3046
#define IDS_ENABLE_AES_INPUT 3069
#define IDS_SELECT_AES_OPTICAL 3070
#define IDS_DISABLE_ASIO_DM 3152
#define IDS_INVERT_ANALOG_INS 3068

// Settings panel and settings files
#define IDS_SETTINGS 3153
#define IDS_LOAD 3038
#define IDS_SAVE 3039
#define IDS_DELETE 3040
#define IDS_RESET 3041
#define IDS_FILE_FILTER 3050
#define IDS_LOAD_TITLE 3052
#define IDS_SAVE_TITLE 3053
#define IDS_NOT_A_SETTINGS_FILE 3055
#define IDS_CANNOT_WRITE_SETTINGS 3054  // a save the user asked for failed; nothing that follows it runs
#define IDS_SAVE_BEFORE_CLOSING 3168
#define IDS_SAVE_BEFORE_CLOSING_CAPTION 3169
#define IDS_RESET_SAVE_FIRST 3171
#define IDS_RESET_CAPTION 3172
#define IDS_RESET_CONFIRM 3173
#define IDS_DISCARD_CHANGES 3174
#define IDS_DISCARD_CAPTION 3175
#define IDS_SAVE_BEFORE_QUITTING_CAPTION 3176
#define IDS_SAVE_BEFORE_QUITTING 3177

// About page
#define IDS_WEB_LINKS 3018
#define IDS_UPDATES 3019
#define IDS_SUPPORT 3020
#define IDS_FAQ 3022
#define IDS_VERSION_LABELS 3043
#define IDS_UPDATES_ADDRESS 4054
#define IDS_SUPPORT_ADDRESS 4055
#define IDS_FAQ_ADDRESS 4056
#define IDS_UPDATES_TOOLTIP 4057
#define IDS_SUPPORT_TOOLTIP 4058
#define IDS_FAQ_TOOLTIP 4059

// Registers every string above with the resource table of the program's module.
void RegisterPanelStrings();

// The seven strip kinds. Each binds one channel pair of the device data (b = 0, 2, 4, 6 or 8, the
// pair's first channel) to its library calls, mask bits, meters and features; all behaviour is
// CMixerChannel's.
#pragma once

#include "mixer_channel.h"

// A hardware input in the monitor mixer (level, pan, solo, mute, link).
class CInputMixerChannel : public CMixerChannel {
public:
    CInputMixerChannel(COrcaDialog* main, UINT captionId, int b);
};

// A software return (a playback pair) in the monitor mixer.
class CSWReturnMixerChannel : public CMixerChannel {
public:
    CSWReturnMixerChannel(COrcaDialog* main, UINT captionId, int b);
};

// The monitor mixer's own output pair. There is one such pair, so b is always taken as 0.
class CMixerOutputChannel : public CMixerChannel {
public:
    CMixerOutputChannel(COrcaDialog* main, UINT captionId, int b = 0);
};

// An analog output pair: its level and the source it plays.
class COutputChannel : public CMixerChannel {
public:
    COutputChannel(COrcaDialog* main, UINT captionId, int b);
};

// The digital output pair: its level (shown, not set) and its source.
class CDigitalOutputChannel : public CMixerChannel {
public:
    CDigitalOutputChannel(COrcaDialog* main, UINT captionId, int b);
};

// An analog input pair: its converter level, set with the level buttons where the model has them.
class CInputChannel : public CMixerChannel {
public:
    CInputChannel(COrcaDialog* main, UINT captionId, int b);
};

// The digital input pair.
class CDigitalInputChannel : public CMixerChannel {
public:
    CDigitalInputChannel(COrcaDialog* main, UINT captionId, int b);
};
